/*
 * Keeps a schedule of local notifications and hands each one to a notification server once the
 * wall clock reaches its time. SendNotification only stores an entry; Tick finds the due ones,
 * Show sends them, and the server's answer, which may come on another thread, waits in replies_
 * until TakeReplies moves the server's identifier into displayed_ and the matching entry. The
 * epoch_ carried by each request tells TakeReplies which answers belong to showings that were
 * cancelled meanwhile. Save writes the whole state after a change, and the constructor reads it
 * back through Load.
 */
#include "platform/notifications/DesktopNotifications.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdint>

#include "platform/fs/AtomicFile.h"

namespace platform {
namespace {

// Stored times are read back within what the clock can hold (nanoseconds from 1970 reach
// into 2262): from 1970 to 2200, repeats up to a year.
constexpr std::int64_t kLatestMillis = 7'258'118'400'000;  // 2200-01-01
// That is 31,622,400 seconds. A stored next showing at the 2200 limit plus one such step still
// lands in 2201, well inside the clock's range.
constexpr std::int64_t kLongestRepeatSeconds = 366LL * 24 * 3600;

// Cuts anything below a millisecond, so a time read back from the file can be slightly earlier
// than the one saved.
std::int64_t ToMillis(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
WallTime FromMillis(std::int64_t ms) {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::milliseconds(ms)));
}

// The caller must have checked that the value is a JSON object, since FindMember requires one.
// Copying by length keeps a text with a zero character in it whole.
std::string StringOf(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsString()
             ? std::string(it->value.GetString(), it->value.GetStringLength())
             : std::string();
}
// A stored number as a whole number, saturated at the ends of int64 (a fraction is cut, a
// number too large for int64 reads as its largest value); 0 when it is not a number.
std::int64_t IntOf(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsNumber()) return 0;
  const rapidjson::Value& v = it->value;
  if (v.IsInt64()) return v.GetInt64();
  if (v.IsUint64()) return INT64_MAX;
  double d = v.GetDouble();
  // The int64 range ends near 9.223e18, so stopping at 9.2e18 keeps the cast below defined: 1e19
  // gives INT64_MAX, 2.7 gives 2.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

// Only 0 (low) and 1 (normal) come out, so no channel makes a notification critical. A stored
// importance of 1, which has no enumerator, counts as low.
std::uint8_t Urgency(Importance importance) {
  return importance == Importance::Default || importance == Importance::High ? 1 : 0;
}

}  // namespace

DesktopNotifications::DesktopNotifications(Options options,
                                           std::unique_ptr<NotificationServer> server)
    : options_(std::move(options)), server_(std::move(server)) {
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
  Load();
}

// Members are destroyed in reverse order, replies_ before server_, so a callback that runs while
// the server shuts down finds its weak pointer expired and does nothing.
DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::RegisterNotificationChannel(const NotificationChannel& channel) {
  // Registering an Id again replaces the earlier channel. Entries refer to channels by Id, so
  // those already scheduled show under the new name and urgency.
  channels_[channel.Id] = channel;
  Save();
}

int DesktopNotifications::SendNotification(const Notification& notification,
                                           const std::string& channelId) {
  // The number is taken before the limit is checked, so it rises even when the schedule is full
  // and the notification is not kept.
  int id = ++lastId_;
  if (scheduled_.size() >= kMaxScheduled) return id;
  Entry entry;
  entry.scheduled = ScheduledNotification{id, channelId, notification};
  // Even a time already past waits for the next Tick; nothing is shown from here.
  entry.next = notification.FireTime;
  scheduled_.push_back(std::move(entry));
  Save();
  return id;
}

void DesktopNotifications::CancelAllScheduledNotifications() {
  if (scheduled_.empty()) return;
  scheduled_.clear();
  Save();
}

void DesktopNotifications::CancelAllDisplayedNotifications() {
  // Answers that have already arrived are taken in under the old epoch, so their identifiers are
  // in displayed_ and get closed below. Raising epoch_ first would leave them to the late-reply
  // path instead.
  TakeReplies();
  ++epoch_;
  for (std::uint32_t id : displayed_) server_->Close(id);
  bool changed = !displayed_.empty();
  displayed_.clear();
  // A repeating entry must not ask to replace a notification that has just been closed; 0 makes
  // its next showing a new one.
  for (auto& entry : scheduled_) entry.shownAs = 0;
  if (changed) Save();
}

std::vector<ScheduledNotification> DesktopNotifications::Scheduled() const {
  std::vector<ScheduledNotification> out;
  for (const auto& entry : scheduled_) out.push_back(entry.scheduled);
  return out;
}

void DesktopNotifications::Tick() {
  // Brings shownAs up to date before Show uses it as the notification to replace.
  TakeReplies();
  WallTime now = options_.now();
  bool changed = false;
  for (size_t i = 0; i < scheduled_.size();) {
    Entry& entry = scheduled_[i];
    if (entry.next > now) {
      ++i;
      continue;
    }
    Show(entry);
    changed = true;
    const auto& repeat = entry.scheduled.notification.RepeatInterval;
    if (repeat && repeat->count() > 0) {
      // Once, however many times it fell due meanwhile.
      auto behind = (now - entry.next) / *repeat;
      // With next at 10:00, an hourly repeat and now at 12:30, behind is 2 and next moves three
      // hours to 13:00. The added one puts next after now even when behind is 0.
      entry.next += *repeat * (behind + 1);
      ++i;
    } else {
      // The following entry slides into position i, so i stays. The reference entry is no longer
      // valid after this.
      scheduled_.erase(scheduled_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (changed) Save();
  // A server that answers at once has answered by now.
  TakeReplies();
}

void DesktopNotifications::Show(Entry& entry) {
  const Notification& n = entry.scheduled.notification;
  ShownNotification shown;
  auto channel = channels_.find(entry.scheduled.channelId);
  // An unregistered channel is no obstacle: its id serves as the name, and the urgency is normal.
  shown.appName = channel != channels_.end() ? channel->second.Name : entry.scheduled.channelId;
  shown.urgency = channel != channels_.end() ? Urgency(channel->second.Importance) : 1;
  if (options_.icon) shown.icon = options_.icon(!n.LargeIcon.empty() ? n.LargeIcon : n.SmallIcon);
  shown.summary = n.Title;
  shown.body = n.Text;
  shown.replacesId = entry.shownAs;
  shown.desktopEntry = options_.desktopEntry;
  // The callback may run late and on another thread, so it holds no pointer to this object or to
  // the entry, which can move or vanish with scheduled_. It carries the entry's id and the epoch
  // of the request, and drops the answer if replies_ is gone.
  std::weak_ptr<Replies> replies = replies_;
  std::uint64_t epoch = epoch_;
  int scheduledId = entry.scheduled.id;
  server_->Show(shown, [replies, epoch, scheduledId](std::uint32_t id) {
    if (auto shared = replies.lock()) {
      std::lock_guard lock(shared->lock);
      shared->replies.push_back({epoch, scheduledId, id});
    }
  });
}

void DesktopNotifications::TakeReplies() {
  std::vector<Reply> replies;
  {
    // The lock covers only the swap, so closing notifications and writing the file never hold up a
    // callback.
    std::lock_guard lock(replies_->lock);
    replies.swap(replies_->replies);
  }
  bool changed = false;
  for (const Reply& reply : replies) {
    if (reply.serverId == 0) continue;
    // Shown after everything displayed was cancelled: it goes too.
    if (reply.epoch != epoch_) {
      server_->Close(reply.serverId);
      continue;
    }
    // A server that replaced a notification may return the same identifier again, hence the
    // search. An entry already erased after its single showing still gets its identifier recorded
    // here, though the loop below finds no match.
    if (std::find(displayed_.begin(), displayed_.end(), reply.serverId) == displayed_.end() &&
        displayed_.size() < kMaxDisplayed)
      displayed_.push_back(reply.serverId);
    for (auto& entry : scheduled_)
      if (entry.scheduled.id == reply.scheduledId) entry.shownAs = reply.serverId;
    changed = true;
  }
  if (changed) Save();
}

void DesktopNotifications::Load() {
  if (options_.stateFile.empty()) return;
  std::string bytes;
  // A file that can't be read, is too large or doesn't parse leaves the freshly constructed, empty
  // state.
  if (!ReadWholeFile(options_.stateFile, bytes) || bytes.size() > kMaxStateBytes) return;
  rapidjson::Document doc;
  // The iterative parser keeps its stack on the heap, so deeply nested input can't exhaust the
  // call stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(bytes.data(), bytes.size());
  if (doc.HasParseError() || !doc.IsObject()) return;
  // The upper bound leaves more than a billion further increments before an int would overflow.
  lastId_ = static_cast<int>(std::clamp<std::int64_t>(IntOf(doc, "lastId"), 0, 1'000'000'000));
  if (auto it = doc.FindMember("channels"); it != doc.MemberEnd() && it->value.IsArray())
    for (const auto& c : it->value.GetArray()) {
      if (!c.IsObject() || channels_.size() >= kMaxScheduled) continue;
      NotificationChannel channel;
      channel.Id = StringOf(c, "id");
      channel.Name = StringOf(c, "name");
      channel.Description = StringOf(c, "description");
      channel.Importance =
          static_cast<Importance>(std::clamp<std::int64_t>(IntOf(c, "importance"), 0, 4));
      if (!channel.Id.empty()) channels_[channel.Id] = channel;
    }
  if (auto it = doc.FindMember("scheduled"); it != doc.MemberEnd() && it->value.IsArray())
    for (const auto& s : it->value.GetArray()) {
      if (!s.IsObject() || scheduled_.size() >= kMaxScheduled) continue;
      Entry entry;
      entry.scheduled.id =
          static_cast<int>(std::clamp<std::int64_t>(IntOf(s, "id"), 0, 1'000'000'000));
      entry.scheduled.channelId = StringOf(s, "channel");
      Notification& n = entry.scheduled.notification;
      n.Title = StringOf(s, "title");
      n.Text = StringOf(s, "text");
      n.SmallIcon = StringOf(s, "smallIcon");
      n.LargeIcon = StringOf(s, "largeIcon");
      // Clamped before use because it is also the lower bound for next, and std::clamp needs its
      // lower bound not above the upper. A file without "next" reads as 0 there and so falls back
      // to fireTime.
      std::int64_t fireTime = std::clamp<std::int64_t>(IntOf(s, "fireTime"), 0, kLatestMillis);
      n.FireTime = FromMillis(fireTime);
      if (std::int64_t repeat = IntOf(s, "repeatSeconds"); repeat > 0)
        n.RepeatInterval = std::chrono::seconds(std::min(repeat, kLongestRepeatSeconds));
      // The next showing is never before the first one.
      entry.next = FromMillis(std::clamp<std::int64_t>(IntOf(s, "next"), fireTime, kLatestMillis));
      entry.shownAs =
          static_cast<std::uint32_t>(std::clamp<std::int64_t>(IntOf(s, "shownAs"), 0, UINT32_MAX));
      scheduled_.push_back(std::move(entry));
    }
  if (auto it = doc.FindMember("displayed"); it != doc.MemberEnd() && it->value.IsArray())
    for (const auto& d : it->value.GetArray())
      if (d.IsUint() && d.GetUint() != 0 && displayed_.size() < kMaxDisplayed)
        displayed_.push_back(d.GetUint());
}

// Writes the keys that Load looks up, so both must change together. An empty stateFile keeps
// everything in memory only.
void DesktopNotifications::Save() {
  if (options_.stateFile.empty()) return;
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto string = [&w](const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  };
  w.StartObject();
  w.Key("lastId");
  w.Int(lastId_);
  w.Key("channels");
  w.StartArray();
  for (const auto& [id, c] : channels_) {
    w.StartObject();
    w.Key("id");
    string(c.Id);
    w.Key("name");
    string(c.Name);
    w.Key("description");
    string(c.Description);
    w.Key("importance");
    w.Int(static_cast<int>(c.Importance));
    w.EndObject();
  }
  w.EndArray();
  w.Key("scheduled");
  w.StartArray();
  for (const auto& e : scheduled_) {
    const Notification& n = e.scheduled.notification;
    w.StartObject();
    w.Key("id");
    w.Int(e.scheduled.id);
    w.Key("channel");
    string(e.scheduled.channelId);
    w.Key("title");
    string(n.Title);
    w.Key("text");
    string(n.Text);
    w.Key("smallIcon");
    string(n.SmallIcon);
    w.Key("largeIcon");
    string(n.LargeIcon);
    w.Key("fireTime");
    w.Int64(ToMillis(n.FireTime));
    w.Key("repeatSeconds");
    // Load takes 0 as no repeat.
    w.Int64(n.RepeatInterval ? n.RepeatInterval->count() : 0);
    w.Key("next");
    w.Int64(ToMillis(e.next));
    w.Key("shownAs");
    w.Uint(e.shownAs);
    w.EndObject();
  }
  w.EndArray();
  w.Key("displayed");
  w.StartArray();
  for (std::uint32_t id : displayed_) w.Uint(id);
  w.EndArray();
  w.EndObject();
  WriteFileAtomically(options_.stateFile, std::string_view(buffer.GetString(), buffer.GetSize()));
}

}  // namespace platform

/*
 * Holds a UTF-8 string with a caret and selection counted in bytes, and mirrors it into two
 * labels. SetText, Insert, Undo and Redo replace text_ and the caret, then call Refresh, and raise
 * onValueChanged last, so listeners find the new state in place. Undo and Redo trade whole
 * snapshots between two stacks, and typingEnd_ decides whether an insert needs a snapshot of its
 * own.
 */
#include "engine/widgets/InputField.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/text/Utf.h"

namespace engine {

namespace {
// Cuts a UTF-8 text so that it holds at most `limit` UTF-16 code units, never splitting a
// character. A limit of zero or less leaves nothing.
std::string ClipToUtf16(const std::string& text, int limit) {
  if (limit <= 0) return {};
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A byte that fits no pattern
    // counts as one, which keeps the loop advancing.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    size_t add = len == 4 ? 2 : 1;
    // With a limit of 3, "ab" and an emoji stop here at 2 + 2 > 3, leaving "ab".
    if (units + add > static_cast<size_t>(limit)) break;
    units += add;
    i += std::min(len, text.size() - i);
  }
  return text.substr(0, i);
}

size_t Utf16Units(const std::string& text) {
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;  // a lead byte starts a character
    if ((c & 0xF8) == 0xF0) ++units;  // four-byte characters take a surrogate pair
  }
  return units;
}
}  // namespace

void InputField::Awake() { Refresh(); }

void InputField::SetText(const std::string& text, Notify notify) {
  // Zero must bypass the clipping, which would return an empty text for it.
  std::string clipped = characterLimit > 0 ? ClipToUtf16(text, characterLimit) : text;
  bool changed = clipped != text_;
  text_ = std::move(clipped);
  caret = selectionAnchor = static_cast<int>(text_.size());
  undo_.clear();
  redo_.clear();
  typingEnd_ = -1;
  Refresh();
  if (changed && notify == Notify::Yes) onValueChanged.Invoke(text_);
}

void InputField::Insert(const std::string& typed) {
  // The caret may stand on either side of the anchor, and both are public fields, so they are
  // ordered and clamped before cutting.
  int from = std::clamp(std::min(caret, selectionAnchor), 0, static_cast<int>(text_.size()));
  int to = std::clamp(std::max(caret, selectionAnchor), 0, static_cast<int>(text_.size()));
  std::string before = text_.substr(0, static_cast<size_t>(from));
  std::string after = text_.substr(static_cast<size_t>(to));
  std::string room = typed;
  if (characterLimit > 0) {
    int used = static_cast<int>(Utf16Units(before) + Utf16Units(after));
    // With a limit of 10 and 8 units outside the selection, five typed letters are cut to two. A
    // full field returns before the selection is touched, while an empty `typed` goes on and
    // deletes it.
    room = ClipToUtf16(typed, std::max(0, characterLimit - used));
    if (room.empty() && !typed.empty()) return;  // the field is full
  }
  std::string next = before + room + after;
  bool changed = next != text_;
  // Typing on at the end of the last typed text, without a selection, extends that step; a
  // word begun after a space starts a new one, so that undo takes back a word at a time.
  const bool typing = !room.empty() && from == to && room.find('\n') == std::string::npos;
  const bool newWord = room[0] != ' ' && from > 0 && text_[static_cast<size_t>(from) - 1] == ' ';
  const bool joins = typing && from == typingEnd_ && !undo_.empty() && !newWord;
  if (changed) {
    // A joining insert pushes nothing, because the newest snapshot already holds the text from
    // before the run began.
    if (!joins) {
      undo_.push_back({text_, caret, selectionAnchor});
      if (undo_.size() > kUndoSteps) undo_.erase(undo_.begin());
    }
    redo_.clear();
    typingEnd_ = typing ? from + static_cast<int>(room.size()) : -1;
  }
  text_ = std::move(next);
  caret = selectionAnchor = from + static_cast<int>(room.size());
  Refresh();
  if (changed) onValueChanged.Invoke(text_);
}

bool InputField::Undo() {
  if (undo_.empty()) return false;
  redo_.push_back({text_, caret, selectionAnchor});
  Snapshot s = std::move(undo_.back());
  undo_.pop_back();
  Restore(s);
  return true;
}

bool InputField::Redo() {
  if (redo_.empty()) return false;
  undo_.push_back({text_, caret, selectionAnchor});
  Snapshot s = std::move(redo_.back());
  redo_.pop_back();
  Restore(s);
  return true;
}

void InputField::Restore(const Snapshot& snapshot) {
  text_ = snapshot.text;
  caret = std::clamp(snapshot.caret, 0, static_cast<int>(text_.size()));
  selectionAnchor = std::clamp(snapshot.anchor, 0, static_cast<int>(text_.size()));
  // No caret offset equals -1, so the next insert starts its own step.
  typingEnd_ = -1;
  Refresh();
  onValueChanged.Invoke(text_);
}

void InputField::Submit() {
  // Submit listeners run while `focused` is still set.
  onSubmit.Invoke(text_);
  EndEdit();
}

void InputField::EndEdit() {
  focused = false;
  onEndEdit.Invoke(text_);
}

std::string InputField::ShownText() const {
  if (!masked) return text_;
  std::string bullets;
  // Continuation bytes are skipped, so a two-byte "é" gives one bullet.
  for (size_t i = 0; i < text_.size(); ++i)
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) bullets += "\u2022";
  return bullets;
}

void InputField::SetMasked(bool value) {
  masked = value;
  Refresh();
}

void InputField::Refresh() {
  if (auto* label = textComponent.Get()) label->SetText(ShownText());
  if (auto* hint = placeholder.Get()) hint->gameObject().SetActive(text_.empty());
}

int32_t InputField::Utf16Index(int byteOffset) const {
  byteOffset = std::clamp(byteOffset, 0, static_cast<int>(text_.size()));
  return static_cast<int32_t>(Utf16IndexFromByteOffset(text_, static_cast<size_t>(byteOffset)));
}

}  // namespace engine

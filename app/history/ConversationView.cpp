/*
 * Builds the bubbles of the conversation view and the line of facts under an answer. MakeBubble
 * picks a template by the message's role, fills it, then marks its root with the conversation and
 * index. BubbleMessage later looks the message up from that pair, so it reads the list as it
 * stands at that moment and not a copy.
 */
#include "app/history/ConversationView.h"

#include <cmath>
#include <cstdio>

#include "app/history/MessageBoxScaler.h"
#include "app/settings/SettingsManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/widgets/RichTextLabel.h"
#include "platform/xml/XmlDocument.h"

namespace ui {

namespace {

// A word of the interface language's document, or `fallback` without one.
std::string Caption(const char* tag, const char* fallback) {
  // An element that is present but empty counts as missing too.
  if (const auto& doc = SettingsManager::languageDocument)
    if (auto text = doc->InnerText(tag); text && !text->empty()) return *text;
  return fallback;
}

std::string Seconds(double seconds) {
  char buffer[32];
  // The choice is made before rounding: 9.4 gives "9.4 s", 12.6 gives "13 s", and 9.96 gives "10.0
  // s".
  std::snprintf(buffer, sizeof buffer, seconds < 10 ? "%.1f s" : "%.0f s", seconds);
  return buffer;
}

}  // namespace

const ChatMessage* BubbleMessage::Message() const {
  return conversation && index < conversation->size() ? &(*conversation)[index] : nullptr;
}

std::string ConversationView::AnswerInfoText(const ChatMessage& message) {
  std::string line;
  auto add = [&line](const std::string& piece) {
    // Skipping empty pieces keeps separators strictly between pieces that show.
    if (piece.empty()) return;
    line += (line.empty() ? "" : " \u00B7 ") + piece;
  };
  if (message.Model) add(*message.Model);
  // "yyyy-MM-ddTHH:mm:ss": the hour and minute say when.
  if (message.Time && message.Time->size() >= 16) add(message.Time->substr(11, 5));
  if (message.Duration) add(Seconds(*message.Duration));
  if (message.CompletionTokens) {
    add(std::to_string(*message.CompletionTokens) + " " + Caption("AnswerTokens", "tokens"));
    // A duration of zero would divide by zero, so the rate is left out then. 120 tokens in 8
    // seconds give 15.
    if (message.Duration && *message.Duration > 0) {
      const double rate = static_cast<double>(*message.CompletionTokens) / *message.Duration;
      add(std::to_string(static_cast<long long>(std::lround(rate))) + " " +
          Caption("AnswerTokensPerSecond", "tokens/s"));
    }
  }
  return line;
}

engine::SceneObject* ConversationView::MakeBubble(engine::Runtime& runtime,
                                                  engine::SceneObject& parent,
                                                  const Conversation& conversation,
                                                  size_t index) const {
  if (!conversation || index >= conversation->size()) return nullptr;
  const ChatMessage& message = (*conversation)[index];
  const std::string role = message.Role.value_or("");
  const engine::Runtime::Template* tmpl = role == "user"        ? &userBubbleTemplate
                                          : role == "assistant" ? &assistantBubbleTemplate
                                                                : nullptr;
  // Checked before anything is instantiated, so a null result leaves `parent` untouched.
  if (!tmpl || !*tmpl) return nullptr;
  engine::SceneObject& bubble = runtime.Instantiate(*tmpl, parent);
  ShowMessageInBubble(bubble, message.Content.value_or(""));
  auto* marker = bubble.GetComponent<BubbleMessage>();
  // A template may already carry the marker; it is reused, so the bubble does not get a second
  // one.
  if (!marker) marker = &bubble.AddComponent<BubbleMessage>();
  marker->conversation = conversation;
  marker->index = index;
  if (auto* actions = bubble.FindChild("MessageActions"))
    if (auto* info = actions->FindChild("AnswerInfo"))
      if (auto* label = info->GetComponent<engine::RichTextLabel>())
        label->SetText(AnswerInfoText(message));
  return &bubble;
}

}  // namespace ui

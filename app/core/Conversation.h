#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/openai/ChatMessage.h"

// The ordered messages of a conversation. It reads like a vector of messages (and passes for
// one where a const vector is asked for), but it is changed only through the members below
// that say so, and each change counts: Revision() moves on with every one of them. Whoever
// keeps a list can so tell in one comparison whether anyone changed it since it last looked,
// however long the list is.
class ChatList {
 public:
  using value_type = ChatMessage;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const ChatMessage&;
  using const_reference = const ChatMessage&;
  using const_iterator = std::vector<ChatMessage>::const_iterator;
  using iterator = const_iterator;

  ChatList() = default;
  ChatList(std::initializer_list<ChatMessage> messages) : messages_(messages) {}
  ChatList(std::vector<ChatMessage> messages) : messages_(std::move(messages)) {}
  ChatList(const ChatList& other) : messages_(other.messages_) {}
  // The list moved from is emptied, which counts as its change.
  ChatList(ChatList&& other) noexcept : messages_(std::move(other.messages_)) {
    other.messages_.clear();
    ++other.revision_;
  }
  ChatList& operator=(const ChatList& other) {
    if (this != &other) messages_ = other.messages_;
    ++revision_;
    return *this;
  }
  ChatList& operator=(ChatList&& other) noexcept {
    if (this != &other) {
      messages_ = std::move(other.messages_);
      other.messages_.clear();
      ++other.revision_;
    }
    ++revision_;
    return *this;
  }

  // Reading.
  size_t size() const { return messages_.size(); }
  bool empty() const { return messages_.empty(); }
  const_iterator begin() const { return messages_.begin(); }
  const_iterator end() const { return messages_.end(); }
  const_iterator cbegin() const { return messages_.cbegin(); }
  const_iterator cend() const { return messages_.cend(); }
  const ChatMessage& operator[](size_t index) const { return messages_[index]; }
  const ChatMessage& at(size_t index) const { return messages_.at(index); }
  const ChatMessage& front() const { return messages_.front(); }
  const ChatMessage& back() const { return messages_.back(); }
  const std::vector<ChatMessage>& Messages() const { return messages_; }
  operator const std::vector<ChatMessage>&() const { return messages_; }
  friend bool operator==(const ChatList& a, const ChatList& b) {
    return a.messages_ == b.messages_;
  }

  // Changing; each counts as a change.
  void push_back(const ChatMessage& message) {
    messages_.push_back(message);
    ++revision_;
  }
  void push_back(ChatMessage&& message) {
    messages_.push_back(std::move(message));
    ++revision_;
  }
  template <typename... Args>
  ChatMessage& emplace_back(Args&&... args) {
    ++revision_;
    return messages_.emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() {
    messages_.pop_back();
    ++revision_;
  }
  const_iterator erase(const_iterator first, const_iterator last) {
    ++revision_;
    return messages_.erase(first, last);
  }
  const_iterator erase(const_iterator at) {
    ++revision_;
    return messages_.erase(at);
  }
  const_iterator insert(const_iterator at, ChatMessage message) {
    ++revision_;
    return messages_.insert(at, std::move(message));
  }
  void clear() {
    messages_.clear();
    ++revision_;
  }
  void resize(size_t count) {
    messages_.resize(count);
    ++revision_;
  }
  // Message `index` to change in place. Counted when it is handed out: a change made through
  // the reference after someone has looked at Revision() again goes unseen, so the reference is
  // for the change at hand only.
  ChatMessage& Edit(size_t index) {
    ++revision_;
    return messages_.at(index);
  }
  // Changes the capacity only; not a change of the list.
  void reserve(size_t count) { messages_.reserve(count); }

  // How many changes this list has seen since it was made (a copy starts anew).
  uint64_t Revision() const { return revision_; }

 private:
  std::vector<ChatMessage> messages_;
  uint64_t revision_ = 0;
};

// A conversation: holders share one list object: assigning shares it, appending or emptying is
// seen by every holder. Copies are made explicitly.
using Conversation = std::shared_ptr<ChatList>;

inline Conversation NewConversation() { return std::make_shared<ChatList>(); }
inline Conversation CopyConversation(const Conversation& c) {
  return std::make_shared<ChatList>(c ? *c : ChatList{});
}

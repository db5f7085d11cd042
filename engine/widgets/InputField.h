#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/scene/Component.h"
#include "engine/widgets/Label.h"

namespace engine {

enum class Notify { Yes, No };

// A one-field text editor. The visible text and placeholder are labels of their own; the field
// keeps them in step with its text.
class InputField : public Component {
 public:
  // Maximum length in UTF-16 code units; 0 means no limit.
  int characterLimit = 0;
  bool interactable = true;
  bool multiLine = true;
  // A secret (a key, a password): the text label shows one bullet a character, and what reads
  // the screen (the console, assistive technology) and Copy or Cut get the bullets too. Change
  // it with SetMasked, which redraws.
  bool masked = false;
  Ref<Label> textComponent;
  Ref<Label> placeholder;

  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;
  Event<const std::string&> onSubmit;

  const std::string& Text() const { return text_; }
  // The text as shown: Text(), or its bullets while masked.
  std::string ShownText() const;
  void SetMasked(bool value);
  // Replaces the text as typing would: the limit applies and onValueChanged fires when the
  // text changed (unless told not to).
  void SetText(const std::string& text, Notify notify = Notify::Yes);
  // Inserts typed text at the caret (replacing the selection), honouring the limit. Edits are
  // kept for Undo: typing that goes on where the last insert ended joins its step.
  void Insert(const std::string& typed);
  // Takes back the last edit (or puts back the last one taken back), caret and selection with
  // it. Returns false when there is nothing to take back (or put back). A SetText from outside
  // starts the history anew.
  bool Undo();
  bool Redo();
  // How many steps Undo keeps.
  static constexpr size_t kUndoSteps = 200;
  // The keyboard's submit: onSubmit, then the end of editing.
  void Submit();
  // The end of editing (focus lost).
  void EndEdit();
  // A byte offset into Text() (caret, selectionAnchor) as a UTF-16 index, the unit in which
  // text layouts count characters.
  int32_t Utf16Index(int byteOffset) const;

  bool focused = false;
  int caret = 0;            // byte offset into Text()
  int selectionAnchor = 0;  // byte offset; equals caret when nothing is selected
  // The first line shown when the text is taller than its box. A view state, kept by the
  // layout question that draws and hit-tests the field (FieldScrollY).
  mutable int firstShownLine = 0;

  void Awake() override;

 private:
  void Refresh();
  struct Snapshot {
    std::string text;
    int caret = 0;
    int anchor = 0;
  };
  void Restore(const Snapshot& snapshot);
  std::string text_;
  std::vector<Snapshot> undo_;
  std::vector<Snapshot> redo_;
  int typingEnd_ = -1;  // where the last typed insert ended, while more typing joins its step
};

}  // namespace engine

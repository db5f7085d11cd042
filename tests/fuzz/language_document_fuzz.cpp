// A language document, read as the settings and the suggestion pages read one.
#include <string>

#include "platform/xml/XmlDocument.h"
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::XmlDocument doc;
  std::string error;
  if (!doc.Parse(fuzz::Bytes(data, size), &error)) {
    fuzz::Check(!error.empty(), "a refusal without a reason");
    fuzz::Check(doc.Empty(), "a refused document kept elements");
    return 0;
  }
  for (const char* tag :
       {"Language", "AskPlaceholder", "SuggestionsTravel", "item", "SuggestionsTitle"}) {
    (void)doc.InnerText(tag);
    (void)doc.ChildTexts(tag);
    (void)doc.ChildElementTexts(tag);
  }
  return 0;
}

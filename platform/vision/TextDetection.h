#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The records of a Google Cloud Vision "/v1/images:annotate" text detection reply that the app
// reads; every other key of the reply is ignored.
struct TextAnnotation {
  // All recognised text, with the service's line breaks.
  std::string text;
};
struct DetectedText {
  // The full-page text result; absent when the service found no text.
  std::optional<TextAnnotation> fullTextAnnotation;
  // The entry's "error" object: the service could not take this image (not a picture, say).
  bool failed = false;
  // Its "code" (google.rpc.Code: 3 for bytes that are no picture, 4 for a deadline, 13 for an
  // internal error, ...) and "message"; 0 and empty when absent.
  int errorCode = 0;
  std::string errorMessage;
};
struct GoogleCloudVisionResponse {
  // One entry per image of the request.
  std::vector<DetectedText> responses;

  // Reads a reply with the depth-limited JSON reader. A text that is not JSON (or nests deeper
  // than kMaxJsonDepth), or has no "responses" array, gives no entries. An entry that is not an
  // object, and an annotation whose "text" is there but not a string, count as an entry without
  // an annotation; an annotation without "text" reads as an empty text, as the service's own
  // client libraries give it.
  static GoogleCloudVisionResponse Parse(std::string_view json);
};

// The body of a text detection request for one encoded picture: a fixed head, the bytes in
// standard padded Base64 on one line, and a fixed tail, with CR LF line breaks, beginning with
// a line break and ending with the last brace, byte for byte as the service is sent it.
std::string TextDetectionRequestBody(std::string_view imageBytes);

}  // namespace platform

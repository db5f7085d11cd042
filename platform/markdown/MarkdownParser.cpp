/*
 * Runs md4c over a Markdown text and turns its C callbacks into calls on a MarkdownSink.
 * ParseMarkdown registers the callbacks and passes them, as user data, a Parse on its own stack
 * with the sink and the bounds of the text. The block and span callbacks map md4c's types to the
 * platform's own; a type with no counterpart is dropped on entering and on leaving alike, so
 * neither half reaches the sink. Entities in running text and in attributes go through
 * DecodeEntity first.
 */
#include "platform/markdown/MarkdownParser.h"

#include <md4c.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/json/Utf8.h"

namespace platform {
namespace {

// "&amp;", "&#233;", "&#xE9;" and the common names; anything else stays as written.
std::string DecodeEntity(std::string_view entity) {
  std::string out;
  if (entity.size() >= 4 && entity[1] == '#') {
    bool hex = entity[2] == 'x' || entity[2] == 'X';
    // Drops the "&#" or "&#x" in front and the ";" behind: "&#xE9;" has 6 characters, so 2 are
    // taken from offset 3, giving "E9"; "&#233;" gives 3 from offset 2, "233".
    std::string digits(entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)));
    char* end = nullptr;
    unsigned long value = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    // Only digits that strtoul reads to their end count as a number. The empty check matters
    // because "&#x;" leaves no digits, and strtoul would then stop at the terminator too and pass
    // for 0. A number too large for unsigned long comes back as its maximum and so becomes U+FFFD.
    if (!digits.empty() && end && *end == '\0') {
      // "&#0;" is U+FFFD, as every value beyond Unicode is.
      AppendUtf8(out, value == 0 || value > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(value));
      return out;
    }
    return std::string(entity);
  }
  struct Named {
    std::string_view name;
    uint32_t code;
  };
  static constexpr Named kNames[] = {
      {"&amp;", '&'},      {"&lt;", '<'},        {"&gt;", '>'},       {"&quot;", '"'},
      {"&apos;", '\''},    {"&nbsp;", 0xA0},     {"&copy;", 0xA9},    {"&reg;", 0xAE},
      {"&trade;", 0x2122}, {"&hellip;", 0x2026}, {"&mdash;", 0x2014}, {"&ndash;", 0x2013},
      {"&laquo;", 0xAB},   {"&raquo;", 0xBB},    {"&euro;", 0x20AC},  {"&deg;", 0xB0},
      {"&times;", 0xD7},   {"&rarr;", 0x2192},   {"&larr;", 0x2190},
  };
  for (const Named& n : kNames) {
    // Names are compared whole and by case, so "&AMP;" stays as written.
    if (n.name == entity) {
      AppendUtf8(out, n.code);
      return out;
    }
  }
  return std::string(entity);
}

std::string AttributeText(const MD_ATTRIBUTE& a) {
  std::string out;
  if (!a.text) return out;
  // The offsets hold one entry more than there are pieces, the last equal to the size, which ends
  // the loop and makes reading i + 1 valid. For "a&amp;b", 7 bytes, they are 0, 1, 6, 7 and the
  // result is "a&b".
  for (unsigned i = 0; a.substr_offsets && a.substr_offsets[i] < a.size; ++i) {
    std::string_view piece(a.text + a.substr_offsets[i],
                           a.substr_offsets[i + 1] - a.substr_offsets[i]);
    if (a.substr_types[i] == MD_TEXT_ENTITY)
      out += DecodeEntity(piece);
    else if (a.substr_types[i] == MD_TEXT_NULLCHAR)
      AppendUtf8(out, 0xFFFD);
    else
      out += piece;
  }
  return out;
}

// What the callbacks share: the sink and the bounds of the text md4c reads.
struct Parse {
  MarkdownSink& sink;
  const char* begin;
  const char* end;
};

MarkdownSink& SinkOf(void* userdata) { return static_cast<Parse*>(userdata)->sink; }

// False leaves *out unset, so callers must test the result before using it.
bool BlockOf(MD_BLOCKTYPE type, MarkdownBlock* out) {
  switch (type) {
    case MD_BLOCK_DOC:
      *out = MarkdownBlock::Document;
      return true;
    case MD_BLOCK_QUOTE:
      *out = MarkdownBlock::Quote;
      return true;
    case MD_BLOCK_UL:
      *out = MarkdownBlock::BulletList;
      return true;
    case MD_BLOCK_OL:
      *out = MarkdownBlock::OrderedList;
      return true;
    case MD_BLOCK_LI:
      *out = MarkdownBlock::ListItem;
      return true;
    case MD_BLOCK_HR:
      *out = MarkdownBlock::Rule;
      return true;
    case MD_BLOCK_H:
      *out = MarkdownBlock::Heading;
      return true;
    case MD_BLOCK_CODE:
      *out = MarkdownBlock::Code;
      return true;
    case MD_BLOCK_P:
      *out = MarkdownBlock::Paragraph;
      return true;
    case MD_BLOCK_TABLE:
      *out = MarkdownBlock::Table;
      return true;
    case MD_BLOCK_THEAD:
      *out = MarkdownBlock::TableHead;
      return true;
    case MD_BLOCK_TBODY:
      *out = MarkdownBlock::TableBody;
      return true;
    case MD_BLOCK_TR:
      *out = MarkdownBlock::TableRow;
      return true;
    case MD_BLOCK_TH:
      *out = MarkdownBlock::TableHeaderCell;
      return true;
    case MD_BLOCK_TD:
      *out = MarkdownBlock::TableCell;
      return true;
    default:
      return false;  // raw HTML blocks do not occur without HTML recognition
  }
}

bool SpanOf(MD_SPANTYPE type, MarkdownSpan* out) {
  switch (type) {
    case MD_SPAN_EM:
      *out = MarkdownSpan::Emphasis;
      return true;
    case MD_SPAN_STRONG:
      *out = MarkdownSpan::Strong;
      return true;
    case MD_SPAN_A:
      *out = MarkdownSpan::Link;
      return true;
    case MD_SPAN_CODE:
      *out = MarkdownSpan::Code;
      return true;
    case MD_SPAN_DEL:
      *out = MarkdownSpan::Strikethrough;
      return true;
    case MD_SPAN_IMG:
      *out = MarkdownSpan::Image;
      return true;
    default:
      return false;
  }
}

// Returning 0 tells md4c to go on; any other value would stop the parse.
int EnterBlock(MD_BLOCKTYPE type, void* detail, void* userdata) {
  MarkdownBlock block;
  if (!BlockOf(type, &block)) return 0;
  MarkdownBlockInfo info;
  // What `detail` points to depends on the type, so each case casts only to its own struct. Fields
  // not set here keep the defaults of MarkdownBlockInfo.
  switch (type) {
    case MD_BLOCK_UL:
      info.tight = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight != 0;
      break;
    case MD_BLOCK_OL: {
      auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
      info.start = d->start;
      info.delimiter = d->mark_delimiter;
      info.tight = d->is_tight != 0;
      break;
    }
    case MD_BLOCK_LI: {
      auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
      if (d->is_task) info.taskMark = d->task_mark;
      break;
    }
    case MD_BLOCK_H:
      info.level = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
      break;
    case MD_BLOCK_CODE:
      info.language = AttributeText(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->lang);
      break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
      // Header and body cells share one detail struct, and md4c's alignment values run from 0 to 3
      // in the order `alignment` documents.
      info.alignment = static_cast<int>(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
      break;
    default:
      break;
  }
  SinkOf(userdata).EnterBlock(block, info);
  return 0;
}

int LeaveBlock(MD_BLOCKTYPE type, void*, void* userdata) {
  MarkdownBlock block;
  if (BlockOf(type, &block)) SinkOf(userdata).LeaveBlock(block);
  return 0;
}

int EnterSpan(MD_SPANTYPE type, void* detail, void* userdata) {
  MarkdownSpan span;
  if (!SpanOf(type, &span)) return 0;
  MarkdownSpanInfo info;
  if (type == MD_SPAN_A) info.href = AttributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
  // An image's source address travels in the same field as a link's.
  if (type == MD_SPAN_IMG) info.href = AttributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
  SinkOf(userdata).EnterSpan(span, info);
  return 0;
}

int LeaveSpan(MD_SPANTYPE type, void*, void* userdata) {
  MarkdownSpan span;
  if (SpanOf(type, &span)) SinkOf(userdata).LeaveSpan(span);
  return 0;
}

int Text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata) {
  const Parse& parse = *static_cast<Parse*>(userdata);
  MarkdownSink& sink = parse.sink;
  // A piece of the text itself is cut at its end (md4c has reported one running past it from
  // a link address left open at the end); pieces of md4c's own, such as a decoded
  // replacement, lie elsewhere and pass as they are.
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(text);
  // Addresses are compared as integers because C++ gives no reliable order to pointers into
  // different objects. In a text of 10 bytes, a piece at offset 8 with size 5 is cut to 2, and one
  // starting at the end becomes empty.
  if (at >= reinterpret_cast<std::uintptr_t>(parse.begin) &&
      at <= reinterpret_cast<std::uintptr_t>(parse.end))
    size = static_cast<MD_SIZE>(
        std::min<std::uintptr_t>(size, reinterpret_cast<std::uintptr_t>(parse.end) - at));
  std::string_view piece(text, size);
  switch (type) {
    case MD_TEXT_BR:
      sink.Text(MarkdownText::Break, "\n");
      break;
    case MD_TEXT_SOFTBR:
      // Sent as a space, so a sink that just joins the pieces keeps the words apart.
      sink.Text(MarkdownText::SoftBreak, " ");
      break;
    case MD_TEXT_CODE:
      sink.Text(MarkdownText::Code, piece);
      break;
    case MD_TEXT_ENTITY:
      sink.Text(MarkdownText::Normal, DecodeEntity(piece));
      break;
    case MD_TEXT_NULLCHAR:
      sink.Text(MarkdownText::Normal, "\xEF\xBF\xBD");
      break;
    default:
      sink.Text(MarkdownText::Normal, piece);
      break;
  }
  return 0;
}

}  // namespace

bool ParseMarkdown(std::string_view text, MarkdownSink& sink) {
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS |
                 MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_NOHTML;
  parser.enter_block = &EnterBlock;
  parser.leave_block = &LeaveBlock;
  parser.enter_span = &EnterSpan;
  parser.leave_span = &LeaveSpan;
  parser.text = &Text;
  // md4c reads its input as a terminated string in places, whatever size it is given: a view
  // is copied so that a terminator follows it.
  std::string terminated(text);
  // The bounds are those of the copy, the buffer md_parse reads; with those of `text` the check in
  // Text would not recognise its pieces. Both locals outlive the callbacks, which run only before
  // md_parse returns.
  Parse parse{sink, terminated.data(), terminated.data() + terminated.size()};
  return md_parse(terminated.c_str(), static_cast<MD_SIZE>(terminated.size()), &parser, &parse) ==
         0;
}

}  // namespace platform

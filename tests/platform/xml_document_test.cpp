/*
 * Checks text lookup in a parsed XML document by plain element name. One lookup returns the joined
 * text of the first element with that name, and two others return lists of its children's texts. A
 * missing element gives nullopt, which callers can tell apart from an element that is there but
 * empty.
 */
#include <gtest/gtest.h>

#include "platform/xml/XmlDocument.h"

namespace platform {
namespace {

TEST(XmlDocumentTest, InnerTextJoinsEveryDescendantOfTheFirstMatchWithEntitiesDecoded) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Parse(R"(<root>
      <group><Greeting>Hello <b>dear <i>friend</i></b> &amp; &lt;link=x&gt;</Greeting></group>
      <Greeting>second</Greeting>
      <Empty/>
    </root>)"));
  // The match sits one level down inside group, so the search covers the whole tree; the later
  // Greeting is ignored.
  EXPECT_EQ(doc.InnerText("Greeting"), "Hello dear friend & <link=x>");
  EXPECT_EQ(doc.InnerText("Empty"), "");
  EXPECT_EQ(doc.InnerText("Missing"), std::nullopt);
  // A name is matched whole: no pattern is built from it.
  EXPECT_EQ(doc.InnerText("Greet"), std::nullopt);
  EXPECT_EQ(doc.InnerText("//Greeting"), std::nullopt);
}

TEST(XmlDocumentTest, ChildTextsAreTheEntriesOfAnElementInOrder) {
  XmlDocument doc;
  ASSERT_TRUE(
      doc.Parse("<r><List><item>one</item><!-- note --><item>t<b>w</b>o</item>three</List></r>"));
  // Bare text such as "three" counts as an entry here.
  EXPECT_EQ(doc.ChildTexts("List"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(doc.ChildTexts("Nothing"), std::nullopt);
  // Only child elements are entries: the stray text and the comment are not.
  EXPECT_EQ(doc.ChildElementTexts("List"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(doc.ChildElementTexts("Nothing"), std::nullopt);
}

TEST(XmlDocumentTest, MalformedAndEmptyTextsFailWithTheParsersMessageAndOffset) {
  XmlDocument doc;
  std::string error;
  EXPECT_FALSE(doc.Parse("<root><a>text</b></root>", &error));
  EXPECT_NE(error.find("at offset "), std::string::npos) << error;
  // A failed parse leaves nothing behind, so lookups find no partial tree.
  EXPECT_TRUE(doc.Empty());
  EXPECT_EQ(doc.InnerText("a"), std::nullopt);
  EXPECT_FALSE(doc.Parse("", &error));
  EXPECT_FALSE(error.empty());
  // A comment alone gives no root element.
  EXPECT_FALSE(doc.Parse("  <!-- only a comment -->  ", &error));
}

}  // namespace
}  // namespace platform

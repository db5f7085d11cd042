/*
 * Checks how the display widgets behave: label markup, audio playback, animator time, particles
 * and cached label layout. The markup tests drive a bare RichTextLabel, while the tests built on
 * RuntimeTest load a scene, attach the widget to an object in it and, where timing matters,
 * advance the app with Step. A step is a sixtieth of a second, so the timing checks are counts of
 * frames: a clip or state of 0.5 seconds lasts 30 steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/widgets/Animator.h"
#include "engine/widgets/AudioSource.h"
#include "engine/widgets/LabelLayout.h"
#include "engine/widgets/ParticleEffect.h"
#include "engine/widgets/RichTextLabel.h"
#include "tests/engine/runtime_fixture.h"

namespace engine::testing {
namespace {

// A markup sample with the plain text it should leave. The name becomes the suffix of the test's
// name, so it must be unique and hold only letters, digits and underscores.
struct MarkupCase {
  const char* name;
  std::string text;
  std::string plain;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MarkupCase; a failure then prints the name and not the raw bytes of the struct.
void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.name; }

class RichTextMarkupTest : public ::testing::TestWithParam<MarkupCase> {};

// Text() gives back the source with its tags, PlainText() what is left once the recognised ones
// are gone.
TEST_P(RichTextMarkupTest, KeepsTextVerbatimAndStripsOnlyKnownTags) {
  RichTextLabel label;
  label.SetText(GetParam().text);
  EXPECT_EQ(label.Text(), GetParam().text);
  EXPECT_EQ(label.PlainText(), GetParam().plain);
}

// An unknown tag stays in the plain text together with its closing tag, and a known tag that lacks
// its closing bracket is text as well, so ordinary comparisons and C++ templates survive.
INSTANTIATE_TEST_SUITE_P(
    Markup, RichTextMarkupTest,
    ::testing::Values(MarkupCase{"Plain", "just text", "just text"},
                      MarkupCase{"ColourPreset", "<c=Title>Chat</c> today", "Chat today"},
                      MarkupCase{"LinkStyle", "see <c=blue>this<clear> now", "see this now"},
                      MarkupCase{"Bold", "<b>bold</b>", "bold"},
                      MarkupCase{"CallbackTag", "<e2=link1>tap</e2> me", "tap me"},
                      MarkupCase{"UnknownTagIsText", "<size=40>big</size>", "<size=40>big</size>"},
                      MarkupCase{"ComparisonIsText", "a < b and b > c", "a < b and b > c"},
                      MarkupCase{"UnclosedBracketIsText", "x <c=Copy", "x <c=Copy"},
                      MarkupCase{"CodeKeepsItsAngleBrackets", "std::vector<int> v;",
                                 "std::vector<int> v;"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RichTextLabelTest, PresetsColourTheRunsAndUnknownPresetsFallBack) {
  RichTextLabel label;
  label.color = Color::Rgb(0x000000);
  label.colorPresets["Copy"] = Color::Rgb(0x3366ff);
  // Splits into five runs, a to e. The preset Nope is not in the table, so d takes the label's own
  // colour; the callback tag L belongs to e alone and must not leak back into d.
  label.SetText("a<c=Copy>b</c>c<c=Nope>d<e2=L>e</e2>");
  const auto& runs = label.Runs();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].color, label.color);
  EXPECT_EQ(runs[1].text, "b");
  EXPECT_EQ(runs[1].color, Color::Rgb(0x3366ff));
  EXPECT_EQ(runs[2].color, label.color);
  EXPECT_EQ(runs[3].text, "d");
  EXPECT_EQ(runs[3].color, label.color);
  EXPECT_EQ(runs[4].callbackTag, "L");
  EXPECT_TRUE(runs[3].callbackTag.empty());
}

TEST(RichTextLabelTest, PreParseHookAndRebuildEvent) {
  RichTextLabel label;
  int rebuilt = 0;
  label.onRebuilt.AddListener([&] { ++rebuilt; });
  // The hook changes what is parsed, not what is stored: Text() still answers x, while the run is
  // bold.
  label.preParse = [](const std::string& s) { return "<b>" + s + "</b>"; };
  label.SetText("x");
  // Setting the same text again rebuilds nothing, so the counter stays at 1.
  label.SetText("x");
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(label.Text(), "x");
  EXPECT_EQ(label.PlainText(), "x");
  EXPECT_TRUE(label.Runs().at(0).bold);
}

// Puts one AudioSource into a loaded scene and steps once, so each test starts from a running app.
class AudioSourceTest : public RuntimeTest {
 protected:
  void SetUp() override {
    rt.LoadScene(
        [&](SceneObject& root) { source = &root.AddChild("Audio").AddComponent<AudioSource>(); });
    Step();
  }
  AudioSource* source = nullptr;
};

TEST_F(AudioSourceTest, PlaysForTheClipLength) {
  source->clip = {"splash", "sounds/splash.wav", 0.5};
  source->Play();
  EXPECT_TRUE(source->IsPlaying());
  // 29 frames are about 0.483 seconds, just short of the clip's 0.5; the frame after them reaches
  // the end.
  Step(29);
  EXPECT_TRUE(source->IsPlaying());
  Step();
  EXPECT_FALSE(source->IsPlaying());

  // With loop set, 120 frames are four lengths of the clip, and only Stop() ends the playing.
  source->loop = true;
  source->Play();
  Step(120);
  EXPECT_TRUE(source->IsPlaying());
  source->Stop();
  EXPECT_FALSE(source->IsPlaying());
}

// One-shots need no clip on the source. Two of the same clip count separately, and IsPlaying()
// stays true until they have run out, here after 15 frames of 0.25 seconds in all.
TEST_F(AudioSourceTest, OneShotsPlayOnTopAndAreCounted) {
  AudioClip click{"click", "sounds/click.wav", 0.25};
  source->PlayOneShot(click);
  source->PlayOneShot(click, 0.5f);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_EQ(source->OneShotCount(), 2);
  EXPECT_EQ(source->LastOneShot(), "click");
  Step(15);
  EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioSourceTest, PlayWithoutAClipPlaysNothing) {
  source->Play();
  EXPECT_FALSE(source->IsPlaying());
}

// Normalised time is the time spent in the state divided by that state's length.
TEST_F(RuntimeTest, AnimatorNormalisedTimeAdvancesWithAppTime) {
  Animator* animator = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    animator = &root.AddChild("Avatar").AddComponent<Animator>();
    animator->stateLengths = {{"Open", 0.5f}, {"Idle", 2.0f}};
    animator->defaultState = "Idle";
  });
  EXPECT_EQ(animator->CurrentState(), "Idle");
  // One second in Idle, which lasts two, gives 0.5.
  Step(60);
  EXPECT_NEAR(animator->NormalizedTime(), 0.5, 1e-4);

  animator->Play("Open");
  EXPECT_NEAR(animator->NormalizedTime(), 0, 1e-6);
  Step(15);
  EXPECT_NEAR(animator->NormalizedTime(), 0.5, 1e-4);
  Step(15);
  EXPECT_NEAR(animator->NormalizedTime(), 1.0, 1e-4);

  // The third argument is the normalised start time, so the state begins halfway. PlayCount() is 2
  // because entering the default state is not counted.
  animator->Play("Open", 0, 0.5f);
  EXPECT_NEAR(animator->NormalizedTime(), 0.5, 1e-4);
  EXPECT_EQ(animator->PlayCount(), 2);

  animator->Play("Unlisted");  // one second long
  Step(30);
  EXPECT_NEAR(animator->NormalizedTime(), 0.5, 1e-4);

  animator->SetBool("Close", true);
  animator->SetInteger("Anim", 3);
  // Parameters that were never set read as false and 0.
  EXPECT_TRUE(animator->GetBool("Close"));
  EXPECT_FALSE(animator->GetBool("Other"));
  EXPECT_EQ(animator->GetInteger("Anim"), 3);
  EXPECT_EQ(animator->GetInteger("Other"), 0);
}

class ParticleEffectTest : public RuntimeTest {
 protected:
  // Builds an emitter on a 200 by 100 rectangle. Prewarm is off, so the field starts empty, and
  // minimum and maximum speed are equal.
  ParticleEffect& Make(uint32_t seed) {
    SceneObject& o = rt.SceneRoot().AddChild("Stars");
    o.transform = RectTransform::At({0, 0}, {0, 0}, {200, 100}, {0, 0});
    auto& effect = o.AddComponent<ParticleEffect>();
    effect.seed = seed;
    effect.prewarm = 0;
    effect.emissionRate = 50;
    effect.maxParticles = 30;
    effect.minSpeed = effect.maxSpeed = 40;
    return effect;
  }
  static std::vector<float> Xs(const ParticleEffect& e) {
    std::vector<float> xs;
    for (const auto& p : e.Particles()) xs.push_back(p.position.x);
    return xs;
  }
};

TEST_F(ParticleEffectTest, SameSeedSameFieldWithinTheRectangleAndTheCap) {
  rt.LoadScene([](SceneObject&) {});
  ParticleEffect& a = Make(7);
  ParticleEffect& b = Make(7);
  ParticleEffect& other = Make(8);
  b.rendererEnabled = false;  // hides the drawing only
  // Ten seconds at 50 particles a second would be 500 without the cap of 30, so the cap is really
  // put to the test.
  for (int frame = 0; frame < 600; ++frame) {
    Step();
    ASSERT_LE(a.Particles().size(), 30u);
    for (const auto& p : a.Particles()) {
      // Positions count from the centre of the rectangle, so the bounds are half of 200 and half
      // of 100, with endSize as the margin for a particle at the edge.
      ASSERT_LE(std::abs(p.position.x), 100 + a.endSize);
      ASSERT_LE(std::abs(p.position.y), 50 + a.endSize);
      ASSERT_GE(a.AlphaOf(p), 0.f);
      ASSERT_LE(a.AlphaOf(p), 1.f);
    }
  }
  EXPECT_FALSE(a.Particles().empty());
  // Equal seeds must give equal fields even though b is not drawn: switching the renderer off must
  // not stop or alter the simulation.
  EXPECT_EQ(Xs(a), Xs(b));
  EXPECT_NE(Xs(a), Xs(other));
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

// A label is laid out again only when its text or its size changed; asking again is served
// from the label itself.
TEST_F(RuntimeTest, LabelLayoutIsKeptUntilTheTextOrTheSizeChanges) {
  RichTextLabel* label = nullptr;
  rt.LoadScene([&](SceneObject& root) {
    auto& object = root.AddChild("Answer");
    object.transform = RectTransform::At({0, 0}, {0, 0}, {300, 200}, {0, 0});
    label = &object.AddComponent<RichTextLabel>();
  });
  label->SetText("A text long enough to wrap over a few lines in three hundred units.");
  auto first = LayOutLabel(*label);
  EXPECT_EQ(LayOutLabel(*label), first);
  // The revision must stay put when the same text is set again, or the kept layout would be thrown
  // away for nothing.
  const unsigned revision = label->Revision();
  label->SetText(label->Text());
  EXPECT_EQ(label->Revision(), revision) << "the same text is no change";
  EXPECT_EQ(LayOutLabel(*label), first);

  label->gameObject().transform.sizeDelta.y = 500;  // top-aligned: the height plays no part
  EXPECT_EQ(LayOutLabel(*label), first);
  label->gameObject().transform.sizeDelta.x = 200;
  auto narrower = LayOutLabel(*label);
  EXPECT_NE(narrower, first);
  // The first layout is still read here after a newer one has replaced it, so the returned handle
  // has to keep the older one alive.
  EXPECT_GT(narrower->lines.size(), first->lines.size());

  label->SetText(label->Text() + " More.");
  auto longer = LayOutLabel(*label);
  EXPECT_NE(longer, narrower);
  EXPECT_EQ(LayOutLabel(*label), longer);
}

}  // namespace
}  // namespace engine::testing

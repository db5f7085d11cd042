#include "engine/widgets/ParticleEffect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/runtime/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace engine {

void ParticleEffect::Start() {
  state_ = seed ? seed : 1;
  particles_.clear();
  pending_ = 0;
  // In steps of a frame, so that a prewarmed field looks like one that has been running.
  for (float t = 0; t < prewarm; t += 1.f / 30) Simulate(1.f / 30);
}

void ParticleEffect::Update() {
  Runtime& rt = runtime();
  if (!rt.HasFocus() || rt.ReducedMotion()) return;
  if (restAfterSeconds > 0 && rt.Time() - rt.LastActivityTime() > restAfterSeconds) {
    // Resting: the time passed is not caught up with when the effect moves again.
    unsimulated_ = 0;
    return;
  }
  unsimulated_ += rt.DeltaTime();
  if (maxStepsPerSecond > 0 && unsimulated_ < 1.0 / maxStepsPerSecond) {
    rt.WakeAt(rt.Time() + (1.0 / maxStepsPerSecond - unsimulated_));
    return;
  }
  // A long gap (a stall, a long wait) is simulated as one step of at most a second.
  Simulate(static_cast<float>(std::min(unsimulated_, 1.0)));
  unsimulated_ = 0;
  if (maxStepsPerSecond > 0)
    rt.WakeAt(rt.Time() + 1.0 / maxStepsPerSecond);
  else
    rt.KeepAwake();
}

float ParticleEffect::Random() {
  // xorshift32: small, fast and the same everywhere.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleEffect::Emit(float extents) {
  Particle p;
  float angle = Random() * 2 * std::numbers::pi_v<float>;
  p.direction = {std::cos(angle), std::sin(angle)};
  float r = std::min(spawnRadius, extents) * std::sqrt(Random());
  p.position = {p.direction.x * r, p.direction.y * r};
  p.speed = minSpeed + (maxSpeed - minSpeed) * Random();
  p.lifetime = lifetime * (0.6f + 0.4f * Random());
  particles_.push_back(p);
}

void ParticleEffect::Simulate(float seconds) {
  if (seconds <= 0) return;
  ++generation_;
  Rect rect = gameObject().WorldRect();
  const float halfW = rect.width / 2, halfH = rect.height / 2;
  const float margin = endSize;
  std::erase_if(particles_, [&](Particle& p) {
    p.age += seconds;
    p.speed *= 1 + acceleration * seconds;
    p.position.x += p.direction.x * p.speed * seconds;
    p.position.y += p.direction.y * p.speed * seconds;
    return p.age >= p.lifetime || std::fabs(p.position.x) > halfW + margin ||
           std::fabs(p.position.y) > halfH + margin;
  });
  pending_ += emissionRate * seconds;
  while (pending_ >= 1) {
    pending_ -= 1;
    if (static_cast<int>(particles_.size()) < maxParticles) Emit(std::min(halfW, halfH));
  }
}

float ParticleEffect::SizeOf(const Particle& p) const {
  float t = p.lifetime > 0 ? std::clamp(p.age / p.lifetime, 0.f, 1.f) : 1;
  return startSize + (endSize - startSize) * t;
}

float ParticleEffect::AlphaOf(const Particle& p) const {
  float t = p.lifetime > 0 ? std::clamp(p.age / p.lifetime, 0.f, 1.f) : 1;
  // Fades in over the first half, out over the last fifth.
  float a = t < 0.5f ? startAlpha + (peakAlpha - startAlpha) * (t / 0.5f) : peakAlpha;
  if (t > 0.8f) a *= (1 - t) / 0.2f;
  return std::clamp(a, 0.f, 1.f) * color.a;
}

}  // namespace engine

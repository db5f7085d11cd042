#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

// A simple particle effect filling its object's rectangle. Particles are born at the centre
// (within `spawnRadius`) and fly outwards in random directions, speeding up, growing and
// brightening as they go, and die after their lifetime or once they leave the rectangle: a
// field of stars rushing past. The simulation advances with app time in Update; the same seed
// and the same frames give the same particles. `rendererEnabled` shows or hides the drawing
// only, as a renderer switch does: the simulation keeps running underneath. While the window
// has no focus (Runtime::HasFocus), while reduced motion is asked for (Runtime::ReducedMotion),
// and a while after the last activity (restAfterSeconds), the effect holds still.
class ParticleEffect : public Component {
 public:
  struct Particle {
    Vec2 position;   // canvas units from the rectangle's centre, y up
    Vec2 direction;  // unit vector
    float speed = 0;
    float age = 0;
    float lifetime = 1;
  };

  bool rendererEnabled = true;
  Color color{1, 1, 1, 1};
  float emissionRate = 20;  // particles a second
  int maxParticles = 80;
  float lifetime = 4;   // seconds
  float minSpeed = 20;  // canvas units a second at birth
  float maxSpeed = 60;
  float acceleration = 1.2f;  // speed grows by this fraction of itself a second
  float spawnRadius = 40;
  float startSize = 2;  // canvas units
  float endSize = 6;
  float startAlpha = 0;  // fraction of the colour's alpha
  float peakAlpha = 1;
  // Seconds simulated when the effect starts, so that the field is full at once.
  float prewarm = 3;
  uint32_t seed = 1;

  void Start() override;
  void Update() override;
  // Advances the simulation by `seconds` (Update does it with the frame's delta time).
  void Simulate(float seconds);

  // At most this many simulation steps a second (0: one every frame); the frames between
  // keep the particles where they are, so that a screen at rest is redrawn this often only.
  float maxStepsPerSecond = 0;
  // Seconds after the last activity (input in the window, a running transfer: see
  // Runtime::NoteActivity) at which the effect holds still until the next one; 0: never.
  // While it moves it asks the runtime for the frames of its steps.
  float restAfterSeconds = 0;

  const std::vector<Particle>& Particles() const { return particles_; }
  // Bumped whenever the particles move.
  uint64_t Generation() const { return generation_; }
  // How a particle is drawn: its size in canvas units and its alpha (colour alpha included).
  float SizeOf(const Particle& p) const;
  float AlphaOf(const Particle& p) const;

 private:
  float Random();  // in [0, 1)
  void Emit(float extents);

  std::vector<Particle> particles_;
  float pending_ = 0;
  uint32_t state_ = 0;
  double unsimulated_ = 0;  // app time not yet simulated (under maxStepsPerSecond)
  uint64_t generation_ = 0;
};

}  // namespace engine

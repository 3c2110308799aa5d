#pragma once
// not yet built: obstacle avoidance (CObstacleAvoidance), as the game base
// resets and advances it; nothing to reset or advance until it lands.

class CObstacleAvoidance {
public:
  static void reset() {}
  static void process(float) {}
};

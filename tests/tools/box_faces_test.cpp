// The box faces the model builders share: every face outward, wound
// counter-clockwise seen from outside (so culling keeps exactly the faces
// that look at the viewer), each with the whole texture.
#include <gtest/gtest.h>

#include <vector>

#include "tools/packet_writer.h"

TEST(BoxFaces, EveryTriangleFacesOutOfTheBox) {
  const float boxes[2][2][3] = {{{-1.0f, 2.0f, 3.0f}, {0.5f, 4.0f, 7.0f}}, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}}};
  std::vector<SPacketVertex> vertices(3);   // appended after what is there
  std::vector<uint16_t> triangles{0, 1, 2};
  for (const auto& box : boxes) {
    const size_t firstVertex = vertices.size(), firstIndex = triangles.size();
    appendBoxFaces(box[0], box[1], vertices, triangles);
    ASSERT_EQ(vertices.size() - firstVertex, 24u);
    ASSERT_EQ(triangles.size() - firstIndex, 36u);
    const float centre[3] = {(box[0][0] + box[1][0]) / 2, (box[0][1] + box[1][1]) / 2, (box[0][2] + box[1][2]) / 2};
    for (size_t t = firstIndex; t < triangles.size(); t += 3) {
      const SPacketVertex& a = vertices.at(triangles[t]);
      const SPacketVertex& b = vertices.at(triangles[t + 1]);
      const SPacketVertex& c = vertices.at(triangles[t + 2]);
      ASSERT_GE(triangles[t], firstVertex);
      float e1[3], e2[3], out = 0.0f, turn = 0.0f;
      for (int k = 0; k < 3; ++k) {
        e1[k] = b.position[k] - a.position[k];
        e2[k] = c.position[k] - a.position[k];
        EXPECT_EQ(a.normal[k], b.normal[k]);
        EXPECT_EQ(a.normal[k], c.normal[k]);
        out += a.normal[k] * (a.position[k] - centre[k]);
      }
      const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      for (int k = 0; k < 3; ++k) turn += cross[k] * a.normal[k];
      EXPECT_GT(out, 0.0f) << "the normal points out of the box, triangle " << t;
      EXPECT_GT(turn, 0.0f) << "counter-clockwise seen along the normal, triangle " << t;
    }
    // Each face shows the whole texture: its corners take (0, 1), (1, 1), (1, 0), (0, 0).
    for (size_t f = firstVertex; f < vertices.size(); f += 4) {
      float u = 0.0f, v = 0.0f;
      for (size_t k = 0; k < 4; ++k) u += vertices[f + k].uv0[0], v += vertices[f + k].uv0[1];
      EXPECT_EQ(u, 2.0f);
      EXPECT_EQ(v, 2.0f);
      EXPECT_NE(vertices[f].uv0[0], vertices[f + 2].uv0[0]);
      EXPECT_NE(vertices[f].uv0[1], vertices[f + 2].uv0[1]);
    }
  }
}

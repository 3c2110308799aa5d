#pragma once
// A known projection for screen-box tests: the camera at the origin looking
// down +z, a 640 x 480 window and zoom 1, so a point in front of the near
// plane (z = 1) projects to (320 + 320 x / z, 240 - 240 y / z). Everything
// it changes is put back when it goes.

#include "render/mini3d.h"
#include "render/render_records.h"

class TestProjection {
public:
  TestProjection()
      : m_camera{CMini3D::vx, CMini3D::vy, CMini3D::vz, CMini3D::vm1, CMini3D::vm2, CMini3D::vm3,
                 CMini3D::vm4, CMini3D::vm5, CMini3D::vm6, CMini3D::vm7, CMini3D::vm8, CMini3D::vm9},
        m_window{CMini3D::winX1, CMini3D::winY1, CMini3D::winX2, CMini3D::winY2},
        m_zoom{CMini3D::zoomX, CMini3D::zoomY},
        m_near(CMini3D::nearClip),
        m_mode(CMini3D::projectionMode),
        m_entry(*CMini3D::vptr) {
    // The zoom goes into the view matrix the orientation builds: set first.
    CMini3D::setZoomValues(1.0f, 1.0f);
    CMini3D::setWindow(0, 0, 640 / CMini3D::scale2D, 480 / CMini3D::scale2D);
    CMini3D::vx = CMini3D::vy = CMini3D::vz = 0.0f;
    CMini3D::setViewOrientation(kZeroEulerAngles);
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::nearClip = 1.0f;
    CMini3D::projectionMode = 0;
  }
  ~TestProjection() {
    CMini3D::vx = m_camera[0];
    CMini3D::vy = m_camera[1];
    CMini3D::vz = m_camera[2];
    float* const rotation[] = {&CMini3D::vm1, &CMini3D::vm2, &CMini3D::vm3, &CMini3D::vm4, &CMini3D::vm5,
                               &CMini3D::vm6, &CMini3D::vm7, &CMini3D::vm8, &CMini3D::vm9};
    for (int i = 0; i < 9; ++i) *rotation[i] = m_camera[3 + i];
    CMini3D::setWindow(m_window[0] / CMini3D::scale2D, m_window[1] / CMini3D::scale2D,
                       m_window[2] / CMini3D::scale2D, m_window[3] / CMini3D::scale2D);
    CMini3D::setZoomValues(m_zoom[0], m_zoom[1]);
    *CMini3D::vptr = m_entry;
    CMini3D::nearClip = m_near;
    CMini3D::projectionMode = m_mode;
  }
  TestProjection(const TestProjection&) = delete;
  TestProjection& operator=(const TestProjection&) = delete;

private:
  float m_camera[12];
  float m_window[4];
  float m_zoom[2];
  float m_near;
  int32_t m_mode;
  SViewStack m_entry;
};

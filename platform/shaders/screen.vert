#version 300 es
// One triangle that covers the viewport; the fragment shaders work from gl_FragCoord alone, so
// no vertex data is needed.
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}

#version 300 es
// The sharp look in one pass: each picture pixel enlarged by the largest whole number that
// fits, then that enlargement scaled linearly to the exact size. Weights and rounding are the
// software scaler's (8-bit weights, results rounded down), so both presenters show the same
// pixels at every size.
precision highp float;
precision highp int;

uniform highp sampler2D picture;  // the first pass's 320 x 200 colours, row 0 at the top
uniform ivec2 origin;             // the picture's bottom-left corner in the framebuffer
uniform ivec2 size;               // the picture's size in device pixels

out vec4 colour;

// Output pixel i of n from a source of m: its centre in the picture enlarged k times falls
// between the centres of two enlarged pixels, copies of source pixels x and y; y weighs z / 256.
ivec3 tap(int i, int n, int m) {
  int k = max(1, n / m);
  int e = m * k;
  // (2i + 1) e 256 / 2n - 128 without overflowing 32 bits.
  int q = (2 * i + 1) * e;
  int u = (q / n) * 128 + (q % n) * 128 / n - 128;
  u = clamp(u, 0, (e - 1) * 256);
  int left = u >> 8;
  int right = min(left + 1, e - 1);
  return ivec3(left / k, right / k, u & 255);
}

uvec3 texel(int x, int y) {
  return uvec3(texelFetch(picture, ivec2(x, y), 0).rgb * 255.0 + 0.5);
}

uvec3 blend(uvec3 a, uvec3 b, int w) {
  return (a * uint(256 - w) + b * uint(w)) >> 8u;
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) - origin;
  ivec3 tx = tap(p.x, size.x, 320);
  ivec3 ty = tap(size.y - 1 - p.y, size.y, 200);
  uvec3 top = blend(texel(tx.x, ty.x), texel(tx.y, ty.x), tx.z);
  uvec3 bottom = blend(texel(tx.x, ty.y), texel(tx.y, ty.y), tx.z);
  colour = vec4(vec3(blend(top, bottom, ty.z)) / 255.0, 1.0);
}

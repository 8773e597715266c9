#version 300 es
// A VGA monitor at 31.5 kHz: mode 13h double-scanned to 400 lines, each line a beam of
// Gaussian profile across it that widens as it brightens, seen through a fine mask. Light adds
// up linearly: colours are decoded to light first and encoded for the display last. What
// depends on the picture's size alone, the beams' share of each device row and the mask and
// blend of each column, comes from tables made once a size (crt_geometry.h), so each pixel
// costs four texels of the picture, two table entries and a few square roots.
precision highp float;

uniform highp sampler2D picture;  // the first pass's 320 x 200 colours, row 0 at the top
uniform highp sampler2D rows;     // h x 2: weights of source rows a and b; a's number
uniform highp sampler2D columns;  // w x 1: the mask's red, green, blue; left pixel + blend
uniform ivec2 origin;             // the picture's bottom-left corner in the framebuffer
uniform ivec2 size;               // its size in device pixels

out vec4 colour;

// The tube's response, x^2.5, and the display's encoding, x^(3/8): a little brighter in the
// middle tones than a plain inverse. Both by square roots, a fraction of what a power costs
// where the shader runs on the CPU.
vec3 decode(vec3 x) {
  return x * x * sqrt(x);
}
vec3 encode(vec3 x) {
  vec3 eighth = sqrt(sqrt(sqrt(x)));
  return eighth * eighth * eighth;
}

// The drive of source row y at the column: the signal is continuous along the line, so
// neighbouring pixels meet in a short ramp rather than a step.
vec3 drive(int left, float blend, int y) {
  vec3 a = texelFetch(picture, ivec2(left, y), 0).rgb;
  vec3 b = texelFetch(picture, ivec2(min(left + 1, 319), y), 0).rgb;
  return mix(a, b, blend);
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) - origin;
  int row = size.y - 1 - p.y;
  vec4 weights = texelFetch(rows, ivec2(row, 0), 0);
  int a = int(texelFetch(rows, ivec2(row, 1), 0).r);
  vec4 column = texelFetch(columns, ivec2(p.x, 0), 0);
  float left = floor(column.a);
  vec3 upper = drive(int(left), column.a - left, a);
  vec3 lower = drive(int(left), column.a - left, min(a + 1, 199));
  // Each row's beams are a mix of the dark and the bright profile by each channel's drive.
  vec3 sum = decode(upper) * mix(vec3(weights.x), vec3(weights.y), upper) +
             decode(lower) * mix(vec3(weights.z), vec3(weights.w), lower);
  colour = vec4(encode(clamp(sum * column.rgb, 0.0, 1.0)), 1.0);
}

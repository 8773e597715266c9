#version 300 es
// The first pass: the 320 x 200 DAC entry numbers turned into their colours, exactly. Drawn
// into a 320 x 200 target whose row 0 is the picture's top row.
precision highp float;
precision highp int;
precision highp usampler2D;

uniform usampler2D indices;  // 320 x 200 entry numbers (R8UI), row 0 at the top
uniform usampler2D palette;  // 256 x 1 colours as the machine gives them: 0x00RRGGBB (R32UI)

out vec4 colour;

void main() {
  uint entry = texelFetch(indices, ivec2(gl_FragCoord.xy), 0).r;
  uint c = texelFetch(palette, ivec2(int(entry), 0), 0).r;
  colour = vec4(uvec4(c >> 16u & 255u, c >> 8u & 255u, c & 255u, 255u)) / 255.0;
}

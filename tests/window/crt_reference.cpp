// Draws one frame in the crt look at 1600 x 1200 on this machine's OpenGL (llvmpipe under Xvfb)
// and writes it for the page's test to compare with WebGL's:
//   crt_reference FILE
// FILE holds the frame's 64000 entry numbers, its 256 colours (0x00RRGGBB, 4 bytes each, least
// significant first) and the picture's 1600 x 1200 R, G, B bytes from the top.
#include <SDL.h>
#include <epoxy/gl.h>
#include <stdio.h>

#include <random>
#include <vector>

#include "gl_picture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: crt_reference FILE\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "crt_reference: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_Window* window = SDL_CreateWindow("crt", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) {
    fprintf(stderr, "crt_reference: %s\n", SDL_GetError());
    return 1;
  }
  int status = 1;
  {
    vpc::GlPicture picture;
    std::string error;
    if (!picture.start(false, error)) {
      fprintf(stderr, "crt_reference: %s\n", error.c_str());
      return 1;
    }
    // Random entry numbers and colours: an edge at nearly every pixel, the hardest case.
    std::vector<uint8_t> pixels(vpc::frame_bytes), dac(vpc::dac_bytes);
    uint32_t colours[vpc::dac_entries];
    std::mt19937 rng(7);
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(rng());
    for (uint8_t& c : dac) c = static_cast<uint8_t>(rng() & 63);
    for (int i = 0; i < vpc::dac_entries; ++i) colours[i] = vpc::host_colour(&dac[3 * i]);
    picture.upload(vpc::FrameView{1, pixels.data(), dac.data(), colours});

    constexpr int w = 1600, h = 1200;
    GLuint texture, target;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    picture.draw(vpc::Look::crt, vpc::PictureRect{0, 0, w, h}, h);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4), rgb;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int y = h - 1; y >= 0; --y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) rgb.push_back(rgba[(static_cast<size_t>(y) * w + x) * 4 + c]);

    FILE* f = fopen(argv[1], "wb");
    if (f != nullptr) {
      bool ok = fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
      for (uint32_t c : colours) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                  static_cast<uint8_t>(c >> 16), 0};
        ok = ok && fwrite(bytes, 1, 4, f) == 4;
      }
      ok = ok && fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
      ok = fclose(f) == 0 && ok;
      status = ok ? 0 : 1;
    }
    if (status != 0) perror(argv[1]);
    glDeleteFramebuffers(1, &target);
    glDeleteTextures(1, &texture);
  }
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}

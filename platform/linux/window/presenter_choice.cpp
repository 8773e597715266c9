// Which presenter draws the window. The GPU one where OpenGL runs on a GPU; where it runs on the
// CPU (Mesa's llvmpipe and softpipe, SwiftShader) the software surface costs less CPU, so it
// stays, unless the crt look, which only OpenGL draws, was asked for.
#include <stdio.h>

#include "presenter.h"

namespace vpc {

Uint32 presenter_window_flags(const HostOptions& options) {
  const bool may_use_gl = options.presenter == PresenterChoice::automatic ||
                          options.presenter == PresenterChoice::gpu;
  return may_use_gl ? SDL_WINDOW_OPENGL : 0;
}

std::unique_ptr<Presenter> choose_presenter(SDL_Window* window, const HostOptions& options,
                                            bool accelerated, const char* program) {
  std::unique_ptr<Presenter> presenter;
  std::string why;
  switch (options.presenter) {
    case PresenterChoice::gpu:
      presenter = make_gl_presenter(window, options.aspect, options.look, true, program, why);
      if (!presenter) fprintf(stderr, "%s: --presenter gpu: %s\n", program, why.c_str());
      return presenter;
    case PresenterChoice::surface:
      presenter = make_surface_presenter(window, options.aspect);
      break;
    case PresenterChoice::renderer:
      presenter = make_renderer_presenter(window, options.aspect);
      break;
    case PresenterChoice::automatic:
      presenter = make_gl_presenter(window, options.aspect, options.look,
                                    options.look == Look::crt, program, why);
      if (presenter) return presenter;
      if (options.look == Look::crt)
        fprintf(stderr, "%s: the crt look needs OpenGL (%s); showing sharp\n", program,
                why.c_str());
      if (!accelerated) presenter = make_surface_presenter(window, options.aspect);
      if (!presenter) presenter = make_renderer_presenter(window, options.aspect);
      break;
  }
  if (!presenter) fprintf(stderr, "%s: cannot draw in the window: %s\n", program, SDL_GetError());
  return presenter;
}

}  // namespace vpc

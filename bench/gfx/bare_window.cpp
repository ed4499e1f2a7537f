// The baseline of the start-up benchmark: the least an SDL program does to put a 340 x 120 window
// on the screen (the video subsystem with SDL's default drivers, a borderless centred window, one
// white frame copied into its framebuffer), then it waits to be ended. On Wayland the window's
// framebuffer is SDL's, made of a renderer.
#include <SDL.h>

int main(int, char**) {
    constexpr int width = 340, height = 120;
    constexpr Uint32 white = 0xFFFFFFFF;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) return 1;
    // X11 windows have a framebuffer of their own; a Wayland window's is made of a renderer.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool x11 = driver && SDL_strcmp(driver, "x11") == 0;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, x11 ? "0" : "1");
    SDL_Window* w = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                     height, SDL_WINDOW_BORDERLESS);
    SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr;
    if (!s) return 1;
    SDL_FillRect(s, nullptr, white);
    SDL_UpdateWindowSurface(w);
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_Delay(10);
    }
}

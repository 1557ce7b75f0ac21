// The window's close request as another thread can see it while the main
// thread, the only one that reads the window's events, is held. The main
// thread tells this watch about its window and its event reads.
#pragma once

#include <SDL2/SDL.h>

// After the window is made (main thread): the watch looks at its events
// when the window system is one it can read (X11).
void CloseWatchWindowOpened(SDL_Window *window);
// Before the window goes (main thread).
void CloseWatchWindowClosing();
// At every read of the window's events (main thread).
void CloseWatchEventsRead();
// Seconds on the steady clock of the last read told (tests).
double CloseWatchLastRead();

#pragma once

#include <cstddef>

class QWidget;

// Memory for the pictures of windows (their backing stores, pages, thumbnails). On a virtual
// machine the first touch of each fresh page of memory traps to the host and costs some ten
// microseconds: a new window's picture of a few megabytes then holds the window for several frames.
// The program keeps the memory a closed window gives back, and fills a reserve once while nobody
// waits, so that opening a window writes into memory that is already there.

// Big blocks come from the heap rather than a fresh mapping each, and the heap keeps what is freed
// at its top. Called once, before any window exists.
void KeepWindowMemory();

// Grows the heap by `bytes`, makes the system back every page of it at once (far cheaper than a
// trap per page), and frees it into the heap for the next windows.
void ReserveWindowMemory(std::size_t bytes);

// Gives a shown window's picture (its backing store) the window's size now and has the system back
// all of it in one call, rather than a trap per page while the window is first drawn; the whole
// window is then drawn again. For a window the window manager resizes just before drawing it, as
// it maximises a window at its first showing: on X11 each new picture is fresh shared memory.
void PrepareWindowPicture(QWidget *window);

// The dialog and item built-ins of scene scripts, and the pieces of them
// that the message box and the tests share.
#pragma once

struct bwDialog;
struct bwBitmapButton;
struct DialogItem;

enum {
    DIALOG_TEXT_MAX = 4096,     // characters of a text control
    DIALOG_LABEL_MAX = 1023,    // characters of a label
    BITMAP_SIDE_MAX = 4096,     // a bitmap item holds at most this squared pixels
    // Places and sizes of dialogs and items are held within +-2^24 pixels,
    // far past any screen: beyond, the interface's sums of places and sizes
    // (a dialog's place, an item's place and its size) would leave the int
    // range.
    DIALOG_COORDINATE_LIMIT = 1 << 24,
};

// The largest scale of a dialog's items and title: text lines of any font
// at that scale still fit the int places the drawing computes.
const float DIALOG_SCALE_MAX = 65536.0f;

// A place or size a script gives a dialog or an item, held to the limit.
int DialogCoordinate(int v);

// A new dialog (title, rectangle, scales 1, empty item container) in the
// lowest free slot; the slot, or -1 when all are used.
int NewDialogInSlot(const char *name, int x, int y, int w, int h);
// Appends an item to the dialog's container: its creation rectangle is
// set, the container's refreshed. The item's index, or -1 (the item is then
// deleted) when the dialog holds the most items it can.
int AppendDialogItem(bwDialog *d, DialogItem *item, int kind, int id, const char *label, int x, int y,
                     int w, int h);
// Every item and the dialog's size from their creation sizes times s
// (at least 0.1, at most DIALOG_SCALE_MAX); the dialog's position stays.
void ScaleDialogFromHome(bwDialog *d, float scale);
// Nearest-neighbour resampling of sw x sh RGBA pixels into the bitmap's
// image; marks the image changed.
void UpdateBitmap(bwBitmapButton *item, const unsigned char *rgba, int sw, int sh);

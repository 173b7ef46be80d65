// The X11 back end's popup menu (see x11_menu.h).
#include "bridge/x11_menu.h"

#include <cairo-xcb.h>
#include <poll.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace vesk::bridge {

namespace {

// Compared in loop() with the unshifted symbol of the pressed key. Return and the keypad's Enter
// are separate keysyms, so both are listed.
constexpr uint32_t kKeysymEscape = 0xff1b, kKeysymReturn = 0xff0d, kKeysymKpEnter = 0xff8d,
                   kKeysymUp = 0xff52, kKeysymDown = 0xff54;

// The longest the loop sleeps without looking at the connection.
constexpr int kLongestWaitMs = 100;

// Pixels. itemAt() and draw() must use the same kRow, or a click would pick another row than the
// one shown. Labels start at kPadding + kMark = 28, which leaves the check mark a column of its
// own.
constexpr int kRow = 22, kPadding = 6, kMark = 22;

// Shared by layout() and draw(): text painted in another font than the measured one could overrun
// the menu's width.
void setFont(cairo_t* cr) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13.0);
}

// Cairo's text calls take UTF-8. Each wchar_t is taken as a whole code point, and values from
// 0x110000 up are dropped. For example U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2,
// 0x80 | 0x2C, giving E2 82 AC.
std::string utf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        const auto c = static_cast<uint32_t>(wc);
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A press this client took through XInput 2 (as the back end's views take
// their buttons) holds an implicit XInput 2 grab, which no core grab can
// replace while the button is down: the pointer would stay with the view,
// and the release that ends a press-drag-release gesture with it. Gives
// such grabs of this client up (a grab of another client stays).
void releaseXInputGrabs(xcb_connection_t* conn) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_input_id);
    if (!ext || !ext->present) return;
    xcb_input_xi_query_device_reply_t* r = xcb_input_xi_query_device_reply(
        conn, xcb_input_xi_query_device(conn, XCB_INPUT_DEVICE_ALL_MASTER), nullptr);
    if (!r) return;
    // The reply lists master keyboards too; buttons belong to the pointers. Ungrabbing a device
    // this client has not grabbed has no effect, so nothing needs checking first.
    for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem; xcb_input_xi_device_info_next(&it))
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER)
            xcb_input_xi_ungrab_device(conn, XCB_CURRENT_TIME, it.data->deviceid);
    std::free(r);
}

}  // namespace

// The menu is kept by reference and the connection, screen and visual as plain pointers, so the
// caller must keep them alive until run() returns. Either callback may be empty; both are tested
// before use.
MenuTracker::MenuTracker(xcb_connection_t* c, xcb_screen_t* s, xcb_visualtype_t* v, const VeskMenu& m,
                         std::function<void(xcb_generic_event_t*)> passOnFn, std::function<int()> serviceFn)
    : conn(c), screen(s), visual(v), menu(m), passOn(std::move(passOnFn)), service(std::move(serviceFn)) {}

int64_t MenuTracker::run(xcb_window_t over, int x, int y) {
    if (menu.items.empty()) return 0;
    layout();
    int rootX = x, rootY = y;
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        conn,
        xcb_translate_coordinates(conn, over, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y)),
        nullptr);
    // If the translation fails, x and y are used as root coordinates as they stand.
    if (t) {
        rootX = t->dst_x;
        rootY = t->dst_y;
        std::free(t);
    }
    // Keeps the menu on the screen: 114 pixels wide on a 1920 pixel screen, its left edge goes no
    // further than 1806. The inner max stops the upper bound from falling below 0 for a menu
    // larger than the screen, as std::clamp requires.
    rootX = std::clamp(rootX, 0, std::max(0, screen->width_in_pixels - width));
    rootY = std::clamp(rootY, 0, std::max(0, screen->height_in_pixels - height));

    window = xcb_generate_id(conn);
    // The values must follow the ascending order of their mask bits: back pixel, override
    // redirect, event mask. Override redirect keeps the window manager from framing or placing the
    // menu.
    const uint32_t values[] = {screen->white_pixel, 1,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                   XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                   XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(conn, screen->root_depth, window, screen->root, static_cast<int16_t>(rootX),
                      static_cast<int16_t>(rootY), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // Must come before grab(), because the server refuses a pointer grab on a window that is not
    // viewable. The first drawing waits for the Expose event that mapping brings.
    xcb_map_window(conn, window);
    surface = cairo_xcb_surface_create(conn, window, visual, width, height);
    const int64_t result = grab() ? loop() : 0;
    xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
    // Cairo must let go of the window before the window is destroyed.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    xcb_destroy_window(conn, window);
    // No reply is awaited after this, so without the flush the destroy request could stay buffered
    // and leave the menu on screen.
    xcb_flush(conn);
    return result;
}

void MenuTracker::layout() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    setFont(cr);
    int widest = 80;
    for (const VeskMenuItem& item : menu.items) {
        cairo_text_extents_t ext;
        const std::string text = utf8(item.text);
        cairo_text_extents(cr, text.c_str(), &ext);
        widest = std::max(widest, static_cast<int>(std::ceil(ext.x_advance)));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    // If no label is wider than the minimum of 80, the width is 22 + 80 + 12 = 114. Three items
    // give a height of 3 * 22 + 2 = 68, the 2 being one border pixel at top and bottom.
    width = kMark + widest + 2 * kPadding;
    height = static_cast<int>(menu.items.size()) * kRow + 2;
}

bool MenuTracker::grab() {
    releaseXInputGrabs(conn);
    // Another client may still hold a grab (the click that opened us): try
    // for a short while, keeping the timers going meanwhile.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // With owner_events 0, pointer events are reported relative to the menu window even over
        // this client's other windows. A click elsewhere thus reaches loop() with coordinates that
        // itemAt() rejects, and closes the menu.
        xcb_grab_pointer_reply_t* p = xcb_grab_pointer_reply(
            conn,
            xcb_grab_pointer(
                conn, 0, window,
                XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool ok = p && p->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(p);
        if (ok) {
            xcb_grab_keyboard_reply_t* k =
                xcb_grab_keyboard_reply(conn,
                                        xcb_grab_keyboard(conn, 0, window, XCB_CURRENT_TIME,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                        nullptr);
            std::free(k);  // keys are a convenience; the pointer grab decides
            return true;
        }
        if (service) service();
        // A plain sleep of 10 ms, so the 50 attempts end after about half a second plus the time
        // spent in service and round trips.
        poll(nullptr, 0, 10);
    }
    return false;
}

// The first pixel line is border, so y from 1 to 22 is row 0 and y = 23 starts row 1. With three
// items, y = 67 computes row 3 and is rejected.
int MenuTracker::itemAt(int x, int y) const {
    if (x < 0 || x >= width || y < 1) return -1;
    const int row = (y - 1) / kRow;
    return row < static_cast<int>(menu.items.size()) ? row : -1;
}

void MenuTracker::draw() {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_stroke(cr);
    setFont(cr);
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const double top = 1 + static_cast<double>(i) * kRow;
        const bool hot = static_cast<int>(i) == highlighted;
        if (hot) {
            cairo_set_source_rgb(cr, 0.25, 0.45, 0.75);
            cairo_rectangle(cr, 1, top, width - 2, kRow);
            cairo_fill(cr);
        }
        if (hot)
            cairo_set_source_rgb(cr, 1, 1, 1);
        else
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        if (menu.items[i].checked) {
            cairo_move_to(cr, kPadding + 2, top + kRow * 0.5);
            cairo_line_to(cr, kPadding + 6, top + kRow * 0.5 + 4);
            cairo_line_to(cr, kPadding + 12, top + kRow * 0.5 - 5);
            cairo_set_line_width(cr, 2.0);
            cairo_stroke(cr);
        }
        cairo_move_to(cr, kPadding + kMark, top + kRow - 7);
        cairo_show_text(cr, utf8(menu.items[i].text).c_str());
    }
    cairo_destroy(cr);
    // Cairo hands its pending drawing to the connection first, then xcb sends it; in the other
    // order the drawing could stay buffered.
    cairo_surface_flush(surface);
    xcb_flush(conn);
}

int64_t MenuTracker::loop() {
    bool pressedSinceOpen = false;
    for (;;) {
        // Timers first, on every turn: a stream of pointer motion must not
        // hold them back.
        const int wait = service ? service() : -1;
        xcb_flush(conn);
        xcb_generic_event_t* e = xcb_poll_for_event(conn);
        if (!e) {
            // A broken connection would keep its descriptor ready and make this loop spin, so it
            // counts as a dismissal.
            if (xcb_connection_has_error(conn)) return 0;
            pollfd fd{xcb_get_file_descriptor(conn), POLLIN, 0};
            // A wait of 16 sleeps up to 16 ms, one of 500 is cut to 100, and a negative one (no
            // timer) also sleeps up to 100.
            poll(&fd, 1, wait < 0 ? kLongestWaitMs : std::min(wait, kLongestWaitMs));
            continue;
        }
        // The top bit marks events sent with SendEvent; masking it lets them be handled alike.
        const uint8_t type = e->response_type & 0x7f;
        int64_t done = -1;
        switch (type) {
            case XCB_EXPOSE:
                // The views can repaint during the menu only if their exposures are passed on. The
                // event is freed below, so passOn must neither free nor keep it.
                if (reinterpret_cast<xcb_expose_event_t*>(e)->window == window)
                    draw();
                else if (passOn)
                    passOn(e);
                break;
            case XCB_MOTION_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_motion_notify_event_t*>(e);
                const int item = itemAt(ev->event_x, ev->event_y);
                if (item != highlighted) {
                    highlighted = item;
                    moved = moved || item >= 0;
                    draw();
                }
                break;
            }
            case XCB_BUTTON_PRESS: {
                auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
                if (ev->event != window || itemAt(ev->event_x, ev->event_y) < 0)
                    done = 0;
                else
                    pressedSinceOpen = true;
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
                const int item = ev->event == window ? itemAt(ev->event_x, ev->event_y) : -1;
                // The release of the click that opened the menu may land on an item. It chooses
                // one only if the pointer has moved onto an item since (press, drag, release) or a
                // press in the menu came first (two clicks).
                if (item >= 0 && (pressedSinceOpen || moved))
                    done = static_cast<int64_t>(menu.items[static_cast<size_t>(item)].id);
                break;
            }
            case XCB_KEY_PRESS: {
                auto* ev = reinterpret_cast<xcb_key_press_event_t*>(e);
                xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn);
                const uint32_t sym = syms ? xcb_key_symbols_get_keysym(syms, ev->detail, 0) : 0;
                if (syms) xcb_key_symbols_free(syms);
                // run() turns an empty menu away, so n is at least 1 and the modulo is valid. With
                // n = 3, Down goes from -1 to 0 and from 2 to 0; Up goes from 0 to (0 + 2) % 3 =
                // 2.
                const int n = static_cast<int>(menu.items.size());
                if (sym == kKeysymEscape)
                    done = 0;
                else if (sym == kKeysymDown)
                    highlighted = (highlighted + 1) % n, draw();
                else if (sym == kKeysymUp)  // from no item: the last one
                    highlighted = highlighted < 0 ? n - 1 : (highlighted + n - 1) % n, draw();
                else if ((sym == kKeysymReturn || sym == kKeysymKpEnter) && highlighted >= 0)
                    done = static_cast<int64_t>(menu.items[static_cast<size_t>(highlighted)].id);
                break;
            }
            default:
                break;
        }
        std::free(e);
        if (done >= 0) return done;
    }
}

}  // namespace vesk::bridge

#include "ZoX11.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace zo {

namespace {

template <class T> using TReply = std::unique_ptr<T, decltype(&free)>;
template <class T> TReply<T> Reply(T* reply) {
    return TReply<T>(reply, &free);
}

xcb_connection_t* Connection() {
    if (qGuiApp == nullptr) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The atoms used here, asked for together at the first look-up: one round trip to the X
// server at the start instead of one for each.
const char* const UsedAtoms[] = {"_NET_FRAME_EXTENTS",
                                 "_NET_REQUEST_FRAME_EXTENTS",
                                 "_NET_SUPPORTED",
                                 "_NET_SUPPORTING_WM_CHECK",
                                 "_NET_WM_ICON",
                                 "_NET_WM_STATE",
                                 "_NET_WM_STATE_SKIP_TASKBAR",
                                 "_NET_WM_STATE_SKIP_PAGER",
                                 "_NET_WM_STATE_MAXIMIZED_VERT",
                                 "_NET_WM_STATE_MAXIMIZED_HORZ",
                                 "_NET_WM_STATE_FULLSCREEN",
                                 "_NET_WM_STATE_HIDDEN"};

// Each look-up of another atom is a round trip to the X server; every new note needs the same
// few atoms.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    static std::unordered_map<std::string, xcb_atom_t> known;
    if (known.empty()) {
        xcb_intern_atom_cookie_t cookies[std::size(UsedAtoms)];
        for (size_t i = 0; i < std::size(UsedAtoms); ++i)
            cookies[i] = xcb_intern_atom(c, 0, uint16_t(strlen(UsedAtoms[i])), UsedAtoms[i]);
        for (size_t i = 0; i < std::size(UsedAtoms); ++i)
            if (auto reply = Reply(xcb_intern_atom_reply(c, cookies[i], nullptr)))
                known[UsedAtoms[i]] = reply->atom;
    }
    if (const auto it = known.find(name); it != known.end()) return it->second;
    auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    auto reply = Reply(xcb_intern_atom_reply(c, cookie, nullptr));
    if (!reply) return XCB_ATOM_NONE;
    return known[name] = reply->atom;
}

xcb_window_t RootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_window_t WindowOf(const QWidget* w) {
    return static_cast<xcb_window_t>(w->internalWinId());
}

// The 32-bit values of a property, empty when it is not set.
std::vector<uint32_t> Values(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    auto reply = Reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32) return {};
    auto* data = static_cast<uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_get_property_cookie_t AskExtents(xcb_connection_t* c, xcb_window_t w) {
    return xcb_get_property(c, 0, w, Atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4);
}

// The size of the window asked about, empty when it is gone.
QSize SizeFrom(xcb_connection_t* c, xcb_get_geometry_cookie_t cookie) {
    auto reply = Reply(xcb_get_geometry_reply(c, cookie, nullptr));
    return reply ? QSize(reply->width, reply->height) : QSize();
}

// NOTE: any client may set _NET_FRAME_EXTENTS on our windows, and a broken window manager may
// publish a frame no window can have: one thicker than the window it frames (negative sides
// are huge ones here), or one larger than the whole desktop with it. Such a frame is not
// believed: the window is taken as not framed yet, and the frame last known stays.
std::optional<QMargins> ExtentsFrom(const std::vector<uint32_t>& v, const QSize& client) {
    if (v.size() != 4) return std::nullopt;
    const int64_t across = int64_t(v[0]) + v[1], down = int64_t(v[2]) + v[3];
    if (across > client.width() || down > client.height()) return std::nullopt;
    const TDesktopLayout* layout = DesktopLayout();
    if (layout != nullptr && !layout->Size.isEmpty() &&
        (client.width() + across > layout->Size.width() ||
         client.height() + down > layout->Size.height()))
        return std::nullopt;
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

// The desktop's layout as last read; none once a screen changed.
std::optional<TDesktopLayout> KnownLayout;

void ForgetLayout() {
    KnownLayout.reset();
}

// Qt reads the monitors itself as the X server reports them changed, and says so.
void ForgetLayoutWhenScreensChange() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    auto watch = [](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, ForgetLayout);
        QObject::connect(screen, &QScreen::virtualGeometryChanged, qGuiApp, ForgetLayout);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [watch](QScreen* screen) {
        ForgetLayout();
        watch(screen);
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, ForgetLayout);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp, ForgetLayout);
}

// The layout's questions; answered together with whatever else is asked before the answers are
// read.
struct TLayoutQuestions {
    xcb_get_geometry_cookie_t Root;
    std::optional<xcb_randr_get_monitors_cookie_t> Monitors;
};

TLayoutQuestions AskLayout(xcb_connection_t* c) {
    TLayoutQuestions asked{xcb_get_geometry(c, RootOf(c)), std::nullopt};
    // Qt's own look-up of the extension is kept by the connection: no round trip here.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr != nullptr && randr->present)
        asked.Monitors = xcb_randr_get_monitors(c, RootOf(c), 1);
    return asked;
}

TDesktopLayout LayoutFrom(xcb_connection_t* c, const TLayoutQuestions& asked) {
    TDesktopLayout layout;
    if (auto root = Reply(xcb_get_geometry_reply(c, asked.Root, nullptr)))
        layout.Size = QSize(root->width, root->height);
    // NOTE: a server older than RandR 1.5 answers the question with an error: its monitors are
    // then Qt's screens.
    if (asked.Monitors)
        if (auto reply = Reply(xcb_randr_get_monitors_reply(c, *asked.Monitors, nullptr)))
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it))
                if (it.data->width != 0 && it.data->height != 0)
                    layout.Monitors.emplace_back(it.data->x, it.data->y, it.data->width,
                                                 it.data->height);
    ForgetLayoutWhenScreensChange();
    return layout;
}

// What the window manager says of itself on the root window, read once, both properties in
// one round trip, with the desktop's layout: whether one runs, and what it supports. It is there
// for the whole session.
struct TWindowManager {
    bool Runs = false;
    std::vector<uint32_t> Supported;
};
const TWindowManager& WindowManager(xcb_connection_t* c) {
    static const TWindowManager manager = [c] {
        const xcb_window_t root = RootOf(c);
        const auto check = xcb_get_property(c, 0, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"),
                                            XCB_ATOM_WINDOW, 0, 1024);
        const auto supported =
            xcb_get_property(c, 0, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 1024);
        const auto layout = AskLayout(c);
        const bool runs = !Values(c, check).empty();
        TWindowManager read{runs, Values(c, supported)};
        TDesktopLayout answered = LayoutFrom(c, layout);
        if (!KnownLayout) KnownLayout = std::move(answered);
        return read;
    }();
    return manager;
}

bool WindowManagerSupports(xcb_connection_t* c, const char* name) {
    const std::vector<uint32_t>& supported = WindowManager(c).Supported;
    return std::find(supported.begin(), supported.end(), Atom(c, name)) != supported.end();
}

// The size `window` may be given exactly despite the size steps Qt asks the window manager
// for: on a window Qt shows, the steps are dropped; on one it has yet to map, the size is
// rounded up to a step.
QSize OutsideSizeSteps(xcb_connection_t* c, xcb_window_t win, const QWidget* window, QSize size) {
    // WM_SIZE_HINTS: 18 values, the flags first.
    enum : uint32_t { MinSize = 1 << 4, SizeSteps = 1 << 6, BaseSize = 1 << 8 };
    auto hints = Reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr));
    auto* v = hints && hints->format == 32 && xcb_get_property_value_length(hints.get()) == 18 * 4
                  ? static_cast<uint32_t*>(xcb_get_property_value(hints.get()))
                  : nullptr;
    QWindow* handle = window->windowHandle();
    const bool shown = handle != nullptr && handle->isVisible();
    // NOTE: dropped from a shown window, the steps are asked for again as Qt maps the window
    // once more, whatever the server holds before that. A window manager then rounds the exact
    // size down to a step, and making the mapped window a pixel larger has it pushed wholly
    // onto the screen (openbox): a hidden window is rounded up to the steps it last had.
    const char* const kept = "zoSizeSteps";
    QRect steps; // the base size, and the steps
    if (v != nullptr && (v[0] & SizeSteps) != 0 && v[9] != 0 && v[10] != 0) {
        // The steps count from the base size, or else from the smallest size.
        steps = QRect(int(v[0] & BaseSize  ? v[15]
                          : v[0] & MinSize ? v[5]
                                           : 0),
                      int(v[0] & BaseSize  ? v[16]
                          : v[0] & MinSize ? v[6]
                                           : 0),
                      int(v[9]), int(v[10]));
        if (shown) {
            handle->setProperty(kept, steps);
            v[0] &= ~SizeSteps;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS,
                                XCB_ATOM_WM_SIZE_HINTS, 32, 18, v);
            return size;
        }
    } else if (!shown && handle != nullptr) {
        steps = handle->property(kept).toRect();
    }
    if (shown || steps.isEmpty()) return size;
    auto up = [](int length, int base, int step) {
        return length <= base ? length : base + (length - base + step - 1) / step * step;
    };
    return QSize(up(size.width(), steps.x(), steps.width()),
                 up(size.height(), steps.y(), steps.height()));
}

class TFrameWatch : public QAbstractNativeEventFilter {
public:
    std::function<void(QWidget*)> Changed;
    std::vector<std::pair<QPointer<QWidget>, std::function<bool()>>> Watchers;
    xcb_atom_t Extents = XCB_ATOM_NONE;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t window = XCB_WINDOW_NONE;
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY:
            window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
            break;
        case XCB_REPARENT_NOTIFY:
            window = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
            break;
        case XCB_MAP_NOTIFY:
            window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
            break;
        case XCB_UNMAP_NOTIFY:
            window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (p->atom == Extents) window = p->window;
            break;
        }
        default:
            return false;
        }
        if (window == XCB_WINDOW_NONE) return false;
        QWidget* widget = QWidget::find(window);
        if (widget == nullptr || !widget->isWindow()) return false;
        if (Changed) Changed(widget);
        // A watcher may add or end watches: it is called from a copy.
        std::function<bool()> watcher;
        for (const auto& [watched, changed] : Watchers)
            if (watched == widget) watcher = changed;
        if (watcher && !watcher())
            std::erase_if(Watchers, [widget](const auto& w) { return w.first == widget; });
        std::erase_if(Watchers, [](const auto& w) { return w.first.isNull(); });
        return false;
    }
};

TFrameWatch* FrameWatch(xcb_connection_t* c) {
    static TFrameWatch* const watch = [c] {
        auto* w = new TFrameWatch;
        w->Extents = Atom(c, "_NET_FRAME_EXTENTS");
        qGuiApp->installNativeEventFilter(w);
        return w;
    }();
    return watch;
}

bool Managed(xcb_connection_t* c) {
    return WindowManager(c).Runs;
}

// NOTE: some window managers never answer the request (one lists it as supported and still
// does not); the frame is then learnt once the first window is framed.
bool& MayAskFrameExtents(xcb_connection_t* c) {
    static bool may = WindowManagerSupports(c, "_NET_REQUEST_FRAME_EXTENTS");
    return may;
}

void SendFrameExtentsRequest(xcb_connection_t* c, xcb_window_t win) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = win;
    event.type = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, RootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// The window the question out is about.
QPointer<QWidget> Question;

} // namespace

bool OnX11() {
    return Connection() != nullptr;
}

void AskFrameExtents(QWidget* window) {
    xcb_connection_t* c = Connection();
    if (c == nullptr || Question != nullptr || !Managed(c) || !MayAskFrameExtents(c)) return;
    // The question is about the X window: made now if the window has none yet.
    SendFrameExtentsRequest(c, static_cast<xcb_window_t>(window->winId()));
    Question = window;
}

std::optional<QMargins> AnsweredFrameExtents() {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return std::nullopt;
    if (!Managed(c)) return QMargins();
    // Not asked, or the window asked about is gone.
    if (Question == nullptr) return std::nullopt;
    const xcb_window_t win = WindowOf(Question);
    // The answer is a property on the window; every reading is a round trip, which also gives
    // the window manager time to act. Those that answer do so within a few milliseconds; one
    // that is late costs the first window a visible correction, not more.
    // NOTE: the wait counts from the first reading, not from the question: asked early, the
    // answer is usually there by then, and one that is not still gets the questions below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    Question.clear();
    do {
        const auto extents = AskExtents(c, win);
        const auto size = xcb_get_geometry(c, win);
        if (auto m = ExtentsFrom(Values(c, extents), SizeFrom(c, size))) return m;
        // NOTE: a window manager may leave the question unread until something else reaches
        // it (openbox did, now and then, until the window was mapped): asked again, it wakes.
        SendFrameExtentsRequest(c, win);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    MayAskFrameExtents(c) = false;
    return std::nullopt;
}

std::optional<QMargins> FrameExtents(const QWidget* window) {
    xcb_connection_t* c = Connection();
    if (c == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const auto extents = AskExtents(c, WindowOf(window));
    const auto size = xcb_get_geometry(c, WindowOf(window));
    return ExtentsFrom(Values(c, extents), SizeFrom(c, size));
}

bool ShownNormal(const QWidget* window) {
    xcb_connection_t* c = Connection();
    if (c == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return false;
    const xcb_window_t win = WindowOf(window);
    const auto stateCookie =
        xcb_get_property(c, 0, win, Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64);
    const auto mapCookie = xcb_get_window_attributes(c, win);
    const std::vector<uint32_t> states = Values(c, stateCookie);
    auto map = Reply(xcb_get_window_attributes_reply(c, mapCookie, nullptr));
    if (!map || map->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    for (const char* other : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                              "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN"})
        if (std::find(states.begin(), states.end(), Atom(c, other)) != states.end()) return false;
    return true;
}

std::vector<std::optional<QRect>> ServerFrameRects(const std::vector<const QWidget*>& windows) {
    std::vector<std::optional<QRect>> frames(windows.size());
    xcb_connection_t* c = Connection();
    if (c == nullptr) return frames;
    struct TQuestions {
        xcb_get_property_cookie_t Extents;
        xcb_translate_coordinates_cookie_t Place;
        xcb_get_geometry_cookie_t Size;
        xcb_get_window_attributes_cookie_t Map;
    };
    // Every question first, then the answers: one wait for the server, not one per window.
    std::vector<std::optional<TQuestions>> asked(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        if (!windows[i]->testAttribute(Qt::WA_WState_Created)) continue;
        const xcb_window_t win = WindowOf(windows[i]);
        asked[i] =
            TQuestions{AskExtents(c, win), xcb_translate_coordinates(c, win, RootOf(c), 0, 0),
                       xcb_get_geometry(c, win), xcb_get_window_attributes(c, win)};
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        if (!asked[i]) continue;
        auto place = Reply(xcb_translate_coordinates_reply(c, asked[i]->Place, nullptr));
        auto size = Reply(xcb_get_geometry_reply(c, asked[i]->Size, nullptr));
        const auto extents = ExtentsFrom(Values(c, asked[i]->Extents),
                                         size ? QSize(size->width, size->height) : QSize());
        auto map = Reply(xcb_get_window_attributes_reply(c, asked[i]->Map, nullptr));
        // NOTE: a window not mapped yet may still have configure requests of ours waiting in
        // the window manager: the server would give its place from before them.
        if (!place || !size || !map || map->map_state != XCB_MAP_STATE_VIEWABLE || !extents)
            continue;
        frames[i] =
            QRect(place->dst_x, place->dst_y, size->width, size->height).marginsAdded(*extents);
    }
    return frames;
}

std::optional<QRect> ServerFrameRect(const QWidget* window) {
    return ServerFrameRects({window}).front();
}

const TDesktopLayout* DesktopLayout() {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return nullptr;
    WindowManager(c); // the first reading comes with it
    if (!KnownLayout) KnownLayout = LayoutFrom(c, AskLayout(c));
    return &*KnownLayout;
}

bool FramesPublished() {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return false;
    static const bool published = !Managed(c) || WindowManagerSupports(c, "_NET_FRAME_EXTENTS");
    return published;
}

void WatchFrames(std::function<void(QWidget*)> changed) {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return;
    FrameWatch(c)->Changed = std::move(changed);
}

void WatchFrame(QWidget* window, std::function<bool()> changed) {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return;
    std::erase_if(FrameWatch(c)->Watchers, [window](const auto& w) { return w.first == window; });
    FrameWatch(c)->Watchers.emplace_back(window, std::move(changed));
}

void PlaceClient(QWidget* window, const QRect& client) {
    xcb_connection_t* c = Connection();
    if (c == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return;
    const xcb_window_t win = WindowOf(window);
    QSize size = client.size().expandedTo(QSize(1, 1));
    // Unscaled, Qt's steps are single pixels: no round trip for them.
    if (window->devicePixelRatioF() != 1) size = OutsideSizeSteps(c, win, window, size);
    const uint32_t values[] = {uint32_t(client.x()), uint32_t(client.y()), uint32_t(size.width()),
                               uint32_t(size.height())};
    xcb_configure_window(c, win,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

namespace {

// NOTE: Qt reads a window's _NET_WM_STATE back at every notice of a change to it, a round trip
// to the X server each, which hundreds of notes opening pay in turn. Before a note is mapped
// two changes are the program's own: the states appended below, and the merge of Qt's own
// states into them that Qt writes as it maps the window (it writes the property whole once
// anything is in it). Neither tells Qt anything it does not know. The window manager changes
// the property only once it has the window, after the map, each change with a notice of its
// own, which Qt still reads: the notices of the two are dropped.
class TOwnStateNotices : public QAbstractNativeEventFilter {
public:
    explicit TOwnStateNotices(xcb_atom_t state) : State(state) {}

    // `window`'s states were appended by the request numbered `appended`.
    void Appended(xcb_window_t window, unsigned appended) {
        std::erase_if(Pending, [window](const TPending& p) { return p.Window == window; });
        Pending.push_back({window, appended});
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (Pending.empty() || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (p->atom != State || p->state != XCB_PROPERTY_NEW_VALUE) return false;
        const auto it = std::find_if(Pending.begin(), Pending.end(),
                                     [p](const TPending& q) { return q.Window == p->window; });
        // A notice from before ours, still waiting, is answered as ever.
        if (it == Pending.end() || int(event->full_sequence - it->Appended) < 0) return false;
        // The first notice after ours is Qt's merge: the window manager's come later.
        if (event->full_sequence != it->Appended) Pending.erase(it);
        return true;
    }

private:
    struct TPending {
        xcb_window_t Window;
        unsigned Appended;
    };
    const xcb_atom_t State;
    std::vector<TPending> Pending;
};

TOwnStateNotices* OwnStateNotices(xcb_connection_t* c) {
    static TOwnStateNotices* const notices = [c] {
        auto* n = new TOwnStateNotices(Atom(c, "_NET_WM_STATE"));
        qGuiApp->installNativeEventFilter(n);
        return n;
    }();
    return notices;
}

} // namespace

void SetSkipTaskbar(QWidget* window) {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return;
    const xcb_atom_t states[] = {Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    const xcb_void_cookie_t appended =
        xcb_change_property(c, XCB_PROP_MODE_APPEND, WindowOf(window), Atom(c, "_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, 2, states);
    OwnStateNotices(c)->Appended(WindowOf(window), appended.sequence);
    xcb_flush(c);
}

namespace {

// WM_HINTS: 9 values, the flags first, then whether the window takes input.
constexpr uint32_t HintValues = 9, InputHint = 1;

xcb_get_property_cookie_t AskHints(xcb_connection_t* c, xcb_window_t win) {
    return xcb_get_property(c, 0, win, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, HintValues);
}

void WriteInput(xcb_connection_t* c, xcb_window_t win, std::vector<uint32_t> hints, bool takes) {
    hints.resize(HintValues);
    hints[0] |= InputHint;
    hints[1] = takes;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        HintValues, hints.data());
    xcb_flush(c);
}

} // namespace

TInputRefusal::TInputRefusal(QWidget* window) {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return;
    Window = static_cast<xcb_window_t>(window->winId());
    // NOTE: Qt gives every window of one kind the same hints before it is shown (the
    // program's window group, whether it takes input): read once, not a round trip a note.
    static const std::vector<uint32_t> qtHints = Values(c, AskHints(c, Window));
    WriteInput(c, Window, qtHints, false);
}

TInputRefusal::~TInputRefusal() {
    if (xcb_connection_t* c = Connection(); c != nullptr && Asked) xcb_discard_reply(c, *Asked);
}

void TInputRefusal::Shown() {
    xcb_connection_t* c = Connection();
    if (c == nullptr || Window == 0 || Asked) return;
    Asked = AskHints(c, Window).sequence;
    xcb_flush(c);
}

void TInputRefusal::Accept() {
    xcb_connection_t* c = Connection();
    if (c == nullptr || Window == 0) return;
    const xcb_get_property_cookie_t asked =
        Asked ? xcb_get_property_cookie_t{*Asked} : AskHints(c, Window);
    Asked.reset();
    WriteInput(c, Window, Values(c, asked), true);
    Window = 0;
}

std::vector<uint32_t> WindowIconData(const QIcon& icon) {
    std::vector<uint32_t> data;
    for (const QSize& size : icon.availableSizes()) {
        const QImage image =
            icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) continue;
        data.push_back(uint32_t(image.width()));
        data.push_back(uint32_t(image.height()));
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            data.insert(data.end(), row, row + image.width());
        }
    }
    return data;
}

void SetWindowIcon(QWidget* window, const std::vector<uint32_t>& data) {
    xcb_connection_t* c = Connection();
    if (c == nullptr || data.empty()) return;
    // A property larger than one request can carry would end the connection.
    constexpr size_t header = 6; // ChangeProperty's own words
    if (data.size() + header > xcb_get_maximum_request_length(c)) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, WindowOf(window), Atom(c, "_NET_WM_ICON"),
                        XCB_ATOM_CARDINAL, 32, uint32_t(data.size()), data.data());
}

namespace {

// Which of Alt, F4, Shift and Ctrl are down: every keysym of every key held, whatever its level.
void ReadKeys(xcb_connection_t* c, TCloseSeen& seen) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto mapCookie = xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count));
    const auto keysCookie = xcb_query_keymap(c);
    auto map = Reply(xcb_get_keyboard_mapping_reply(c, mapCookie, nullptr));
    auto keys = Reply(xcb_query_keymap_reply(c, keysCookie, nullptr));
    if (!map || !keys) return;
    enum : uint32_t {
        F4 = 0xffc1,
        ShiftL = 0xffe1,
        ShiftR,
        ControlL,
        ControlR,
        AltL = 0xffe9,
        AltR
    };
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perKey = map->keysyms_per_keycode;
    for (int i = 0; i < count; ++i) {
        const int code = setup->min_keycode + i;
        if ((keys->keys[code / 8] & (1 << (code % 8))) == 0) continue;
        for (int k = 0; k < perKey; ++k) {
            const xcb_keysym_t sym = syms[i * perKey + k];
            seen.F4 |= sym == F4;
            seen.Alt |= sym == AltL || sym == AltR;
            seen.OtherMods |= sym == ShiftL || sym == ShiftR || sym == ControlL || sym == ControlR;
        }
    }
}

// NOTE: Xwayland 23.1 and later have an XWAYLAND extension; every Xwayland names its RandR
// outputs XWAYLAND<n>, which no other X server does.
bool IsXwayland(xcb_connection_t* c) {
    static const bool xwayland = [c] {
        const char name[] = "XWAYLAND";
        auto ext = Reply(xcb_query_extension_reply(
            c, xcb_query_extension(c, uint16_t(strlen(name)), name), nullptr));
        if (ext && ext->present) return true;
        auto res = Reply(xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, RootOf(c)), nullptr));
        if (!res) return false;
        const xcb_randr_output_t* outputs =
            xcb_randr_get_screen_resources_current_outputs(res.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(res.get()); ++i) {
            auto info = Reply(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp), nullptr));
            if (!info) continue;
            const auto* text =
                reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
            const std::string output(text,
                                     size_t(xcb_randr_get_output_info_name_length(info.get())));
            if (output.rfind(name, 0) == 0) return true;
        }
        return false;
    }();
    return xwayland;
}

// The top-level window (the frame, where the window manager gave one) holding `win`.
xcb_window_t TopLevelOf(xcb_connection_t* c, xcb_window_t win) {
    const xcb_window_t root = RootOf(c);
    for (;;) {
        auto tree = Reply(xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr));
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE) return win;
        win = tree->parent;
    }
}

TPointerAt PointerAt(xcb_connection_t* c, xcb_window_t win) {
    auto pointer = Reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, RootOf(c)), nullptr));
    if (!pointer || pointer->child == XCB_WINDOW_NONE) return TPointerAt::NoWindow;
    if (pointer->child != TopLevelOf(c, win)) return TPointerAt::OtherWindow;
    auto inside = Reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, win), nullptr));
    auto size = Reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr));
    if (!inside || !size) return TPointerAt::OwnFrame;
    const bool within = inside->win_x >= 0 && inside->win_y >= 0 && inside->win_x < size->width &&
                        inside->win_y < size->height;
    return within ? TPointerAt::Client : TPointerAt::OwnFrame;
}

} // namespace

TCloseSeen CloseSeen(const QWidget* window) {
    TCloseSeen seen;
    xcb_connection_t* c = Connection();
    if (c == nullptr) return seen;
    ReadKeys(c, seen);
    seen.Xwayland = IsXwayland(c);
    // Where the pointer is tells only in Xwayland, and only about Alt held alone.
    if (seen.Xwayland && seen.Alt && !seen.OtherMods) seen.Pointer = PointerAt(c, WindowOf(window));
    return seen;
}

} // namespace zo

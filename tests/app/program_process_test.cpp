// The real program as a user meets it: its own process on an X display of
// its own (Xvfb), driven with real input through the XTEST extension, with
// the Google service replaced by a stand-in that never answers. While the
// single rewrite waits, the window answers the window manager's ping and a
// second press sends nothing; closing it the way a window manager does
// (WM_DELETE_WINDOW) ends the process with status 0 within 2 s.
//
// Needs the Xvfb server (scripts/install-deps.sh installs it); without it
// the test is skipped.

#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/TestConfig.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QScopeGuard>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace norvex::test {
namespace {

using namespace std::chrono_literals;

const QString kTitle = QStringLiteral("NorvexAI批量写作助手2.6.1");

bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(bound.count()))
            return false;
        QThread::msleep(20);
    }
    return true;
}

// An Xvfb server on the first free display number, for the test's lifetime.
class VirtualDisplay {
public:
    // `extra`: more server options, such as a fixed "-dpi".
    explicit VirtualDisplay(const QString &screen = QStringLiteral("1280x800x24"), const QStringList &extra = {})
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            return;
        // -displayfd 1: the server picks a free display and prints its number.
        const QStringList options{QStringLiteral("-displayfd"),
                                  QStringLiteral("1"),
                                  QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp"),
                                  QStringLiteral("-screen"),
                                  QStringLiteral("0"),
                                  screen};
        m_server.start(server, options + extra);
        QByteArray number;
        QElapsedTimer timer;
        timer.start();
        while (!number.contains('\n') && !timer.hasExpired(20000) && m_server.state() != QProcess::NotRunning) {
            m_server.waitForReadyRead(200);
            number += m_server.readAllStandardOutput();
        }
        if (number.contains('\n'))
            m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    bool available() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// The test's own connection to the display: finds the program's window,
// clicks and types into it, and talks to it as a window manager would.
class XClient {
public:
    explicit XClient(const QString &display) : m_display(XOpenDisplay(display.toLatin1().constData())) {}
    ~XClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool connected() const { return m_display != nullptr; }

    // The mapped top-level window of that title, or 0.
    Window findWindow(const QString &title) const
    {
        Window root = DefaultRootWindow(m_display);
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable &&
                windowTitle(children[i]) == title)
                found = children[i];
        }
        XFree(children);
        return found;
    }

    // The window's size in the display's pixels.
    QSize size(Window window) const
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return {};
        return {attributes.width, attributes.height};
    }

    // The whole screen as a picture (24-bit TrueColor, as Xvfb serves it).
    QImage screenshot() const
    {
        const Window root = DefaultRootWindow(m_display);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, root, &attributes))
            return {};
        XImage *shot = XGetImage(m_display, root, 0, 0, static_cast<unsigned>(attributes.width),
                                 static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!shot)
            return {};
        QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y) {
            for (int x = 0; x < attributes.width; ++x)
                picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(shot, x, y) & 0xffffffu) | 0xff000000u);
        }
        XDestroyImage(shot);
        return picture;
    }

    // A left click at a point of the window's client area.
    void click(Window window, QPoint point)
    {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), point.x(), point.y(), &x, &y, &child);
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

    // Keys typed into the focused widget; plain lower-case letters only.
    void type(const char *letters)
    {
        for (const char *c = letters; *c; ++c) {
            const char name[2] = {*c, '\0'};
            const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(name));
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        }
        XFlush(m_display);
    }

    // What a window manager without its own decorations does on a click.
    void focus(Window window)
    {
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        XFlush(m_display);
    }

    // The window manager's "are you alive?" (_NET_WM_PING): true when the
    // window answers within the bound. Window managers mark a window "Not
    // Responding" when it does not answer within a few seconds.
    bool pingAnswered(Window window, std::chrono::milliseconds bound)
    {
        const Window root = DefaultRootWindow(m_display);
        const Atom ping = atom("_NET_WM_PING");
        // The answer goes to the root window for whoever watches its structure.
        XSelectInput(m_display, root, StructureNotifyMask | SubstructureNotifyMask);
        const long stamp = ++m_pings;
        sendProtocol(window, ping, stamp, static_cast<long>(window));
        QElapsedTimer timer;
        timer.start();
        while (!timer.hasExpired(bound.count())) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == atom("WM_PROTOCOLS") &&
                    static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp &&
                    static_cast<Window>(event.xclient.data.l[2]) == window)
                    return true;
            }
            pollfd readable{ConnectionNumber(m_display), POLLIN, 0};
            poll(&readable, 1, 50);
        }
        return false;
    }

    // The window manager's close request, as for the title bar's close button.
    void requestClose(Window window) { sendProtocol(window, atom("WM_DELETE_WINDOW"), CurrentTime, 0); }

private:
    Atom atom(const char *name) const { return XInternAtom(m_display, name, False); }

    void sendProtocol(Window window, Atom protocol, long time, long extra)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(protocol);
        event.xclient.data.l[1] = time;
        event.xclient.data.l[2] = extra;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

    QString windowTitle(Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        QString title;
        if (XGetWindowProperty(m_display, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type,
                               &format, &items, &after, &data) == Success &&
            data) {
            title = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(items));
            XFree(data);
        }
        return title;
    }

    Display *m_display;
    long m_pings = 0;
};

TEST(ProgramProcessTest, WaitingRewriteKeepsTheWindowAnsweringAndClosingEndsTheProcessAtOnce)
{
    VirtualDisplay display;
    if (!display.available())
        GTEST_SKIP() << "no Xvfb server to run the program on";
    XClient x(display.name());
    ASSERT_TRUE(x.connected());

    GoogleStandIn google;
    google.enqueue(GoogleStandIn::Reply::hang());

    // The program in a folder of its own, which becomes its program folder.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("norvexai"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai"), program));

    // Google is the stand-in; every other service a port that refuses.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString nowhere = QStringLiteral("http://127.0.0.1:1");
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("NORVEX_GOOGLE_URL"), google.baseUrl());
    environment.insert(QStringLiteral("NORVEX_GOOGLE_TKK"), QString::fromLatin1(GoogleStandIn::kTestTokenKey));
    environment.insert(QStringLiteral("NORVEX_BAIDU_PORTAL_URL"), nowhere);
    environment.insert(QStringLiteral("NORVEX_BAIDU_URL"), nowhere);
    environment.insert(QStringLiteral("NORVEX_HOME_URL"), nowhere);
    environment.insert(QStringLiteral("NORVEX_FEEDBACK_HOST"), QStringLiteral("127.0.0.1"));
    environment.insert(QStringLiteral("NORVEX_FEEDBACK_PORT"), QStringLiteral("1"));
    // Only the abort can end the held request this soon.
    environment.insert(QStringLiteral("NORVEX_STALL_TIMEOUT"), QStringLiteral("600"));

    QProcess norvexai;
    norvexai.setProcessEnvironment(environment);
    norvexai.setProcessChannelMode(QProcess::ForwardedChannels);
    norvexai.start(program, QStringList());
    ASSERT_TRUE(norvexai.waitForStarted(10000));
    const auto stopProgram = qScopeGuard([&norvexai] {
        if (norvexai.state() != QProcess::NotRunning) {
            norvexai.kill();
            norvexai.waitForFinished(5000);
        }
    });

    Window window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = x.findWindow(kTitle)) != 0; }, 30s)) << "the window never appeared";
    ASSERT_TRUE(x.pingAnswered(window, 10s)) << "the window does not answer even before any rewrite";

    // An article typed into the input box, then "生成AI版本 ->>" (mode AI1
    // asks Google first).
    x.focus(window);
    x.click(window, QPoint(30 + 60, 270 + 60));
    x.type("abc");
    x.click(window, QPoint(340 + 55, 370 + 30));
    ASSERT_TRUE(google.waitForRequests(1, 30s)) << "the rewrite never reached the stand-in";

    // The request is held: the window still answers at once, and pressing
    // the batch button sends nothing (the generate button would cancel).
    EXPECT_TRUE(x.pingAnswered(window, 5s)) << "the window stopped answering during the rewrite";
    x.click(window, QPoint(480 + 50, 230 + 11));
    EXPECT_TRUE(x.pingAnswered(window, 5s));

    QElapsedTimer sinceClose;
    sinceClose.start();
    x.requestClose(window);
    ASSERT_TRUE(norvexai.waitForFinished(20000)) << "the program did not end after its window was closed";
    const qint64 closing = sinceClose.elapsed();
    EXPECT_EQ(norvexai.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(norvexai.exitCode(), 0);
    EXPECT_LT(closing, 2000) << "closing took " << closing << " ms";
    EXPECT_EQ(google.requestCount(), 1u);
}

// The window at a desktop scale on a screen of its size: lowered until it
// fits, never below 1.0, unchanged where it fits already.
TEST(ProgramProcessTest, TheScaledWindowFitsTheScreen)
{
    const struct {
        const char *screen;
        const char *scaleFactor;
        qreal expectedScale;
    } cases[] = {
        // No window manager here: the whole screen is available.
        {"1366x768x24", "1.25", 1.15},
        {"1920x1080x24", "1.25", 1.25},
        {"1280x720x24", "1", 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " at " + c.scaleFactor);
        // At 96 dpi the screen adds no factor of its own: the desktop's scale is QT_SCALE_FACTOR.
        VirtualDisplay display(QString::fromLatin1(c.screen), {QStringLiteral("-dpi"), QStringLiteral("96")});
        if (!display.available())
            GTEST_SKIP() << "no Xvfb server to run the program on";
        XClient x(display.name());
        ASSERT_TRUE(x.connected());
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString program = folder.filePath(QStringLiteral("norvexai"));
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai"), program));
        // With its pictures and fonts as installed, so the window looks as a user sees it.
        const QDir built(QString::fromUtf8(binaryDir) + QStringLiteral("/bin"));
        for (const QString &resource : built.entryList(
                 {QStringLiteral("*.jpg"), QStringLiteral("*.png"), QStringLiteral("*.ico"), QStringLiteral("*.qm")},
                 QDir::Files))
            ASSERT_TRUE(QFile::copy(built.filePath(resource), folder.filePath(resource))) << resource.toStdString();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scaleFactor));
        environment.insert(QStringLiteral("HOME"), folder.path());
        QProcess norvexai;
        norvexai.setProcessEnvironment(environment);
        norvexai.setProcessChannelMode(QProcess::ForwardedChannels);
        norvexai.start(program, QStringList());
        ASSERT_TRUE(norvexai.waitForStarted(10000));
        const auto stopProgram = qScopeGuard([&norvexai] {
            if (norvexai.state() != QProcess::NotRunning) {
                norvexai.kill();
                norvexai.waitForFinished(5000);
            }
        });

        Window window = 0;
        ASSERT_TRUE(waitFor([&] { return (window = x.findWindow(kTitle)) != 0; }, 30s)) << "the window never appeared";
        const QSize shown = x.size(window);
        const QSize screen = QSize(QString::fromLatin1(c.screen).section(QLatin1Char('x'), 0, 0).toInt(),
                                   QString::fromLatin1(c.screen).section(QLatin1Char('x'), 1, 1).toInt());
        EXPECT_NEAR(shown.width(), 1080 * c.expectedScale, 1.0) << shown.width() << "x" << shown.height();
        EXPECT_NEAR(shown.height(), 619 * c.expectedScale, 1.0) << shown.width() << "x" << shown.height();
        EXPECT_LE(shown.height(), screen.height());
        EXPECT_LE(shown.width(), screen.width());
        // For the README and the package's metainfo: the screen as a user sees it.
        if (const QString folder = qEnvironmentVariable("NORVEX_SCREENSHOT_DIR"); !folder.isEmpty()) {
            ASSERT_TRUE(waitFor(
                [&] { return x.screenshot().pixel(shown.width() / 2, shown.height() / 2) != 0xff000000u; }, 10s));
            QThread::msleep(500); // the first paint is complete
            const QString path = QDir(folder).filePath(
                QStringLiteral("window-%1.png").arg(QString::fromLatin1(c.screen).section(QLatin1Char('x'), 0, 1)));
            EXPECT_TRUE(x.screenshot().save(path)) << path.toStdString();
        }

        x.requestClose(window);
        ASSERT_TRUE(norvexai.waitForFinished(20000));
        EXPECT_EQ(norvexai.exitCode(), 0);
    }
}

} // namespace
} // namespace norvex::test

#pragma once

#include "MessageBoxes.h"
#include "MainWindow.h"

#include "norvex/test/ScopedNetworkSettings.h"
#include "norvex/test/LoopbackSocket.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <vector>

namespace norvex::test {

// The shared bound in the milliseconds Qt Test's own waits take.
inline constexpr int kWaitMs = static_cast<int>(kWaitBound.count());

// A loopback port that refuses every connection: the socket is bound, so no
// one else gets the port, but it never listens.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    quint16 port() const { return m_port; }
    QByteArray url() const; // "http://127.0.0.1:<port>"

private:
    quint16 m_port = 0;
    loopback::Handle m_fd; // after m_port, which binding fills in
};

// Points every outside service at a refusing loopback port, so a test that
// forgets a stand-in fails fast instead of reaching the internet. Stand-ins
// made later override their own variables for their lifetime.
class OfflineServices {
public:
    OfflineServices();

private:
    RefusingPort m_port;
    std::vector<ScopedEnv> m_env;
};

// Records every message box the window shows; none opens for real. An
// optional hook runs while the "box is open", to look at the window then.
// Each box is answered with the next of the buttons queued by answer(), or
// with its default button ("确定", for a question "否").
class MessageLog {
public:
    MessageLog();
    std::vector<app::ShownMessage> messages() const { return *m_messages; }
    void clear() { m_messages->clear(); }
    void onShown(std::function<void(const app::ShownMessage &)> hook) { *m_hook = std::move(hook); }
    void answer(const QStringList &buttons) { m_answers->append(buttons); }

private:
    std::shared_ptr<std::vector<app::ShownMessage>> m_messages = std::make_shared<std::vector<app::ShownMessage>>();
    std::shared_ptr<std::function<void(const app::ShownMessage &)>> m_hook =
        std::make_shared<std::function<void(const app::ShownMessage &)>>();
    std::shared_ptr<QStringList> m_answers = std::make_shared<QStringList>();
    app::ScopedMessageInterceptor m_interceptor;
};

// Captures what the window asks the desktop to open, for one URL scheme.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(const QString &scheme);
    ~UrlCatcher() override;
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl &url);

private:
    QString m_scheme;
};

// Runs the action on the first modal widget that appears (a folder picker,
// a picture box) from inside its own event loop.
void whenModalAppears(std::function<void(QWidget *)> action, int timeoutMs = kWaitMs);

// Chooses the folder in the next folder picker; any other modal is closed.
void chooseInNextFolderPicker(const QString &folder);

// The window under test, in a fresh program folder, shown offscreen, with
// every box recorded and every service offline unless a test says otherwise.
class WindowTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Builds the window now, after the test has prepared folder and services.
    app::MainWindow &openWindow();

    template <typename T> T *widget(const char *name) const
    {
        T *found = m_window ? m_window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
        if (!found)
            ADD_FAILURE() << "no widget " << name;
        return found;
    }
    void click(const char *buttonName);
    // Presses a "浏览" button and chooses the folder in its picker.
    void pickFolder(const char *browseButton, const QString &folder);
    void typeInto(const char *editName, const QString &text);
    QString output() const;
    // What the batch's status line says: a line too long for it is
    // shortened, the whole of it is its tool tip.
    QString statusLine() const;

    TempProgramDir dir;
    OfflineServices offline;
    // The usual tries, without waiting between them or before a batch's
    // further passes: a window test waits for boxes, not for back-off.
    ScopedNetworkSettings quickRetries{ScopedNetworkSettings::withRetry(2)};
    MessageLog boxes;
    std::unique_ptr<app::MainWindow> m_window;
};

} // namespace norvex::test

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace norvex::cli {

// Turns SIGINT and SIGTERM into a Qt signal on the main thread (the classic
// self-pipe: the handler only writes one byte).
class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject *parent = nullptr);
    ~SignalBridge() override;
    Q_DISABLE_COPY_MOVE(SignalBridge)

signals:
    void interrupted();

private:
    void drain();
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace norvex::cli

#pragma once

#include <QByteArray>

#include <optional>

namespace norvex::test {

// Sets (or unsets) one environment variable for the scope's lifetime and
// restores the previous state afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value);
    static ScopedEnv unset(const char *name);
    ~ScopedEnv();
    ScopedEnv(ScopedEnv &&other) noexcept;
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    ScopedEnv &operator=(ScopedEnv &&) = delete;

private:
    ScopedEnv() = default;
    QByteArray m_name;
    std::optional<QByteArray> m_previous;
    bool m_active = false;
};

} // namespace norvex::test

/*
 * Sets or unsets one environment variable for a scope and, on destruction, puts back its earlier
 * value or its absence. A moved-from object restores nothing, so the restore happens once, in the
 * last owner.
 */
#include "norvex/test/ScopedEnv.h"

#include <QtGlobal>

namespace norvex::test {

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_active(true)
{
    if (qEnvironmentVariableIsSet(name))
        m_previous = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv ScopedEnv::unset(const char *name)
{
    ScopedEnv env;
    env.m_name = name;
    env.m_active = true;
    if (qEnvironmentVariableIsSet(name))
        env.m_previous = qgetenv(name);
    qunsetenv(name);
    return env;
}

ScopedEnv::ScopedEnv(ScopedEnv &&other) noexcept
    : m_name(std::move(other.m_name)), m_previous(std::move(other.m_previous)), m_active(other.m_active)
{
    // Disarms the source so its destructor leaves the variable alone.
    other.m_active = false;
}

ScopedEnv::~ScopedEnv()
{
    if (!m_active)
        return;
    if (m_previous)
        qputenv(m_name.constData(), *m_previous);
    else
        qunsetenv(m_name.constData());
}

} // namespace norvex::test

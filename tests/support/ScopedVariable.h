/*
 * Sets a variable, or removes it for a null value, and restores the earlier value or its absence
 * on destruction.
 */
#pragma once
#include <QByteArray>
#include <QtGlobal>

// A fixed environment variable for the length of one case.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    // Tells an unset variable from an empty one.
    bool had_;
};

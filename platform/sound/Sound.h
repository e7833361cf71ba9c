#pragma once

#include <QString>

// Short event sounds.
class Sound
{
public:
    virtual ~Sound() = default;
    // Plays the sound resource of that name ("dropped") without waiting for it to finish.
    // A missing resource or sound server plays nothing and reports nothing.
    virtual void play(const QString &name) = 0;
};

// Linux backend: libcanberra, playing "<resources>/sounds/<name>.wav" (or .oga) through
// whatever driver the desktop uses (PulseAudio / PipeWire with libcanberra-pulse, else ALSA).
// The desktop's event-sounds switch (GNOME's org.gnome.desktop.sound event-sounds) is honoured.
class CanberraSound final : public Sound
{
public:
    CanberraSound();
    ~CanberraSound() override;
    void play(const QString &name) override;

private:
    struct ca_context *m_context = nullptr;
    bool m_checkedSwitch = false;
    bool m_enabled = true;
};

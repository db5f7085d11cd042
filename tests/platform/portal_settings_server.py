#!/usr/bin/python3
# A stand-in for the XDG desktop portal's Settings interface, for tests: it owns
# org.freedesktop.portal.Desktop on the session bus it is started on and serves
# org.freedesktop.appearance color-scheme from ANSWERS: its first line is the value (a whole
# number; no file is 0), read at every call. When that line changes (looked at every 20 ms) it
# emits SettingChanged; a first line "other" emits a change of another setting instead. A second
# line "version1" makes it answer as the first version of the interface did: no ReadOne, and
# Read wrapping the value in a second variant. Further lines "reduced-motion N" and
# "enable-animations true|false" serve org.freedesktop.appearance reduced-motion and
# org.gnome.desktop.interface enable-animations (a setting without its line is not found), with
# SettingChanged when they change. LOGFILE is not written.
# Usage: portal_settings_server.py LOGFILE ANSWERS. It prints "ready" once the name is taken.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
IFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"


# The further settings: (namespace, key) by the name of their line.
MORE = {
    "reduced-motion": ("org.freedesktop.appearance", "reduced-motion"),
    "enable-animations": ("org.gnome.desktop.interface", "enable-animations"),
}


def read_answers(path):
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError:
        lines = []
    value = lines[0].strip() if lines and lines[0].strip() else "0"
    version1 = any(line.strip() == "version1" for line in lines[1:])
    return value, version1


def read_more(path):
    """The further settings' values as D-Bus values, by (namespace, key)."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")[1:]
    except OSError:
        lines = []
    more = {}
    for line in lines:
        parts = line.split()
        if len(parts) != 2 or parts[0] not in MORE:
            continue
        if parts[0] == "enable-animations":
            more[MORE[parts[0]]] = dbus.Boolean(parts[1] == "true")
        else:
            more[MORE[parts[0]]] = dbus.UInt32(int(parts[1]))
    return more


def not_found():
    return dbus.exceptions.DBusException("not found",
                                         name="org.freedesktop.portal.Error.NotFound")


class Settings(dbus.service.Object):
    def __init__(self, bus, answers):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.answers = answers
        self.seen = read_answers(answers)[0]
        self.seen_more = read_more(answers)

    def value(self):
        try:
            return dbus.UInt32(int(read_answers(self.answers)[0]))
        except ValueError:
            return dbus.UInt32(0)

    def check(self):
        now = read_answers(self.answers)[0]
        if now != self.seen:
            self.seen = now
            if now == "other":
                self.SettingChanged(NAMESPACE, "accent-color",
                                    dbus.Struct((0.1, 0.2, 0.3), signature="ddd", variant_level=1))
            else:
                self.SettingChanged(NAMESPACE, KEY, dbus.UInt32(self.value(), variant_level=1))
        more = read_more(self.answers)
        for setting, value in more.items():
            if self.seen_more.get(setting) != value:
                kind = dbus.Boolean if isinstance(value, dbus.Boolean) else dbus.UInt32
                self.SettingChanged(setting[0], setting[1], kind(value, variant_level=1))
        self.seen_more = more
        return True

    def value_of(self, namespace, key):
        """The value of a setting with its variant level, or raises NotFound."""
        level = 2 if read_answers(self.answers)[1] else 1
        if (namespace, key) == (NAMESPACE, KEY):
            return dbus.UInt32(self.value(), variant_level=level)
        more = read_more(self.answers)
        if (namespace, key) not in more:
            raise not_found()
        value = more[(namespace, key)]
        kind = dbus.Boolean if isinstance(value, dbus.Boolean) else dbus.UInt32
        return kind(value, variant_level=level)

    @dbus.service.method(IFACE, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        if read_answers(self.answers)[1]:
            raise dbus.exceptions.DBusException(
                "no such method", name="org.freedesktop.DBus.Error.UnknownMethod")
        return self.value_of(namespace, key)

    @dbus.service.method(IFACE, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        return self.value_of(namespace, key)

    @dbus.service.signal(IFACE, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    server = Settings(bus, sys.argv[2])
    GLib.timeout_add(20, server.check)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, server


main()

#!/usr/bin/python3
# A small freedesktop notification server for tests: it owns org.freedesktop.Notifications on
# the session bus it is started on and writes one tab-separated line per call to LOGFILE:
#   notify <id> <app name> <icon> <summary> <body> <urgency> <replaces id> <desktop entry>
#   close <id>
# It prints "ready" once the name is taken.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.last = 0

    def write(self, *fields):
        self.log.write("\t".join(str(f) for f in fields) + "\n")
        self.log.flush()

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        if replaces_id:
            nid = int(replaces_id)
        else:
            self.last += 1
            nid = self.last
        urgency = int(hints.get("urgency", 1))
        entry = str(hints.get("desktop-entry", ""))
        self.write("notify", nid, app_name, app_icon, summary, body, urgency, int(replaces_id), entry)
        return dbus.UInt32(nid)

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.write("close", int(nid))
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test-notifications", "tulvor", "1", "1.2")

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = open(sys.argv[1], "a", encoding="utf-8")
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
    server = Server(bus, log)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, server


main()

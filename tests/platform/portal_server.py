#!/usr/bin/python3
# A stand-in for the XDG desktop portal's file chooser, for tests: it owns
# org.freedesktop.portal.Desktop on the session bus it is started on and serves
# org.freedesktop.portal.FileChooser's OpenFile and SaveFile. Each call is written to LOGFILE as
# one JSON line (method, parent window, title and options: filters as [name, [[type, pattern]]],
# paths as text). It answers through the call's Request object with the first line of ANSWERS
# (which it then removes):
#   choose URI     response 0 with uris [URI]
#   cancel         response 1
#   other          response 2
#   never          no answer (the request stays open until closed)
# and with "cancel" when ANSWERS is empty. It prints "ready" once the name is taken.
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.portal.FileChooser"
REQUEST = "org.freedesktop.portal.Request"
PATH = "/org/freedesktop/portal/desktop"


def plain(value):
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(value).rstrip(b"\0").decode("utf-8", "replace")
    if isinstance(value, (list, tuple, dbus.Array, dbus.Struct)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32, dbus.Byte)):
        return int(value)
    return str(value)


class Request(dbus.service.Object):
    def __init__(self, bus, path, log):
        super().__init__(bus, path)
        self.log = log

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.log({"method": "Close", "path": self.__dbus_object_path__})
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, log_path, answers_path):
        super().__init__(bus, PATH)
        self.bus = bus
        self.log_file = open(log_path, "a", encoding="utf-8")
        self.answers_path = answers_path
        self.serial = 0

    def log(self, entry):
        self.log_file.write(json.dumps(entry) + "\n")
        self.log_file.flush()

    def next_answer(self):
        try:
            with open(self.answers_path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except OSError:
            lines = []
        if not lines:
            return "cancel"
        with open(self.answers_path, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines[1:]))
        return lines[0]

    def answer(self, method, parent, title, options, sender):
        self.log({"method": method, "parent": str(parent), "title": str(title),
                  "options": plain(options)})
        token = str(options.get("handle_token", ""))
        if not token:
            self.serial += 1
            token = "standin%d" % self.serial
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path, self.log)
        answer = self.next_answer()

        def respond():
            if answer.startswith("choose "):
                request.Response(dbus.UInt32(0),
                                 dbus.Dictionary({"uris": dbus.Array([answer[7:]], signature="s")},
                                                 signature="sv"))
            elif answer == "cancel":
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            elif answer == "other":
                request.Response(dbus.UInt32(2), dbus.Dictionary({}, signature="sv"))
            if answer != "never":
                request.remove_from_connection()
            return False

        GLib.timeout_add(30, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(IFACE, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.answer("OpenFile", parent, title, options, sender)

    @dbus.service.method(IFACE, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.answer("SaveFile", parent, title, options, sender)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, sys.argv[1], sys.argv[2])
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, portal


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""End-to-end test of the app on the AT-SPI2 accessibility bus, as a screen reader uses it.

    a11y_e2e.py TULVOR

Starts a private session bus, the accessibility bus launcher (which starts the registry) and
an X server of its own, switches accessibility on, and runs the windowed app in English and in
Arabic. Through the AT-SPI2 client library it finds the app, walks its tree, types the question
through EditableText, presses Send through Action and reads the answer from the tree, and
follows the focus events of a Tab walk and the announcement of the answer. Fails, with the
reason, when any of these services cannot start.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TULVOR = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="tulvor-a11y-")
children = []


def fail(message):
    print("FAIL: " + message, flush=True)
    for name in ("app-en.err", "app-ar.err", "launcher.err"):
        path = os.path.join(WORK, name)
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                tail = f.read()[-3000:]
            print("--- " + name + "\n" + tail)
    sys.exit(1)


def start(args, log, **kw):
    process = subprocess.Popen(args, stdout=subprocess.PIPE if log is None else open(log, "w"),
                               stderr=subprocess.STDOUT if log is not None else subprocess.DEVNULL,
                               start_new_session=True, **kw)
    children.append(process)
    return process


def stop_all():
    for process in reversed(children):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
    shutil.rmtree(WORK, ignore_errors=True)


def need(tool):
    path = shutil.which(tool) or (tool if os.path.exists(tool) else None)
    if not path:
        fail(tool + " is not installed (scripts/setup.sh installs it)")
    return path


def services():
    """The private session bus, the accessibility bus and an X server, in this process's
    environment."""
    runtime = os.path.join(WORK, "runtime")
    os.mkdir(runtime, 0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime  # the accessibility bus's socket goes here
    os.environ["GSETTINGS_BACKEND"] = "memory"
    os.environ["NO_AT_BRIDGE"] = "1"
    for name in ("OPENAI_API_KEY", "OPENAI_BASE_URL", "TULVOR_BACKEND_URL", "AT_SPI_BUS_ADDRESS"):
        os.environ.pop(name, None)
    bus = start([need("dbus-daemon"), "--session", "--nofork", "--print-address=1"], None)
    address = bus.stdout.readline().decode().strip()
    if not address:
        fail("the private session bus did not start")
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    launcher = need("/usr/libexec/at-spi-bus-launcher")
    start([launcher, "--launch-immediately"], os.path.join(WORK, "launcher.err"))
    gdbus = need("gdbus")
    call = [gdbus, "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
            "/org/a11y/bus", "--method"]
    for _ in range(100):
        got = subprocess.run(call + ["org.a11y.Bus.GetAddress"], capture_output=True, text=True)
        if got.returncode == 0:
            break
        time.sleep(0.1)
    else:
        fail("the accessibility bus launcher did not answer: " + got.stderr.strip())
    # Accessibility switched on, as a desktop does when a screen reader runs.
    got = subprocess.run(call + ["org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                                 "IsEnabled", "<true>"], capture_output=True, text=True)
    if got.returncode != 0:
        fail("cannot switch accessibility on: " + got.stderr.strip())
    xvfb = need("Xvfb")
    # A display number of its own, away from the ones other runs take first.
    import random
    for _ in range(20):
        number = random.randint(300, 900)
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        server = start([xvfb, ":%d" % number, "-screen", "0", "1024x1400x24", "-nolisten", "tcp"],
                       os.path.join(WORK, "xvfb.err"))
        for _ in range(50):
            if server.poll() is not None or os.path.exists("/tmp/.X11-unix/X%d" % number):
                break
            time.sleep(0.1)
        if server.poll() is None and os.path.exists("/tmp/.X11-unix/X%d" % number):
            os.environ["DISPLAY"] = ":%d" % number
            break
    else:
        fail("Xvfb did not start on any display")


def client():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    return Atspi, GLib


class Session:
    """One run of the windowed app, seen through the accessibility bus."""

    def __init__(self, Atspi, GLib, language):
        self.Atspi, self.GLib, self.language = Atspi, GLib, language
        data = os.path.join(WORK, "data-" + language)
        os.makedirs(data)
        with open(os.path.join(data, "settings.conf"), "w") as f:
            f.write("TULVOR_DEVICE_LANGUAGE=%s\n" % {"en": "en-US", "ar": "ar-SA"}[language])
        self.events = []
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in ("object:state-changed:focused", "object:text-changed:insert",
                     "object:children-changed", "object:announcement"):
            self.listener.register(kind)
        self.process = start([TULVOR, "--data-dir", data, "--scale", "0.5"],
                             os.path.join(WORK, "app-%s.err" % language))
        self.app = self.wait(self.find_app, 60, "the app never appeared on the accessibility bus")

    def on_event(self, event):
        try:
            name = event.source.get_name() if event.source else ""
        except Exception:
            name = ""
        text = event.any_data if isinstance(event.any_data, str) else ""
        self.events.append((event.type, name, event.detail1, text))

    def pump(self, seconds):
        end = time.time() + seconds
        context = self.GLib.MainContext.default()
        while time.time() < end:
            while context.iteration(False):
                pass
            time.sleep(0.02)

    def wait(self, probe, seconds, why):
        end = time.time() + seconds
        while time.time() < end:
            if self.process.poll() is not None:
                fail("the app ended (status %s) while waiting: %s"
                     % (self.process.returncode, why() if callable(why) else why))
            try:
                got = probe()
            except Exception:
                got = None
            if got:
                return got
            self.pump(0.1)
        fail(why() if callable(why) else why)

    def find_app(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            if child and child.get_name() == "Tulvor AI":
                return child
        return None

    def walk(self):
        found = []

        def visit(node, depth):
            found.append((depth, node))
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child:
                    visit(child, depth + 1)
        visit(self.app, 0)
        return found

    def named(self, role, name=None):
        for _, node in self.walk():
            if node.get_role() == role and (name is None or node.get_name() == name):
                return node
        return None

    def states(self, node):
        return node.get_state_set()

    def close(self):
        self.listener.deregister("object:state-changed:focused")
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(10)


def ask(session, question, send_name):
    Atspi = session.Atspi
    send = session.wait(lambda: session.named(Atspi.Role.PUSH_BUTTON, send_name), 60,
                        "%s: no push button named %r" % (session.language, send_name))
    # Send becomes usable once the app has logged in to its backend.
    session.wait(lambda: session.states(send).contains(Atspi.StateType.SENSITIVE), 60,
                 "%s: Send never became sensitive" % session.language)
    tree = session.walk()
    roles = {node.get_role() for _, node in tree}
    for role in (Atspi.Role.FRAME, Atspi.Role.PUSH_BUTTON, Atspi.Role.ENTRY, Atspi.Role.LABEL,
                 Atspi.Role.LIST, Atspi.Role.LIST_ITEM, Atspi.Role.SCROLL_PANE):
        if role not in roles:
            fail("%s: no %s in the tree" % (session.language, role.value_nick))
    for _, node in tree:
        if node.get_role() in (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.ENTRY,
                               Atspi.Role.LIST_ITEM, Atspi.Role.SLIDER) and not node.get_name():
            fail("%s: a %s without a name" % (session.language, node.get_role_name()))
    # Extents are on the screen, inside the frame.
    frame = session.app.get_child_at_index(0)
    box = frame.get_extents(Atspi.CoordType.SCREEN)
    if box.width <= 0 or box.height <= 0:
        fail("the frame has no size on the screen")

    entry = session.named(Atspi.Role.ENTRY)
    # Names are read as written: in Arabic, letters, never their shaped presentation forms.
    for _, node in session.walk():
        if any(0xFB50 <= ord(c) <= 0xFEFF for c in node.get_name()):
            fail("%r is read in its shaped form" % node.get_name())
    if session.language == "ar" and not any(0x0600 <= ord(c) <= 0x06FF for c in entry.get_name()):
        fail("the Arabic question field is named %r" % entry.get_name())
    if not entry.get_state_set().contains(Atspi.StateType.EDITABLE):
        fail("the question field is not editable")
    if not Atspi.EditableText.set_text_contents(entry, question):
        fail("EditableText.SetTextContents was refused")
    session.wait(lambda: Atspi.Text.get_text(entry, 0, -1) == question, 10,
                 "the question field never showed the question set through EditableText")
    if not Atspi.Action.do_action(send, 0):
        fail("Action.DoAction on Send was refused")
    pane_name = "Answer" if session.language == "en" else "\u0627\u0644\u0625\u062c\u0627\u0628\u0629"
    session.wait(lambda: session.named(Atspi.Role.SCROLL_PANE, pane_name), 10, "no answer pane")

    # The answer is the pane's first label that holds text other than the question: the thread of
    # earlier turns (a list) and the current question stand before it. Both are looked up again
    # on every poll: a label found before the answer began may be the question's own, still
    # being filled, or one the tree has replaced since.
    def answer_label():
        pane = session.named(Atspi.Role.SCROLL_PANE, pane_name)
        for i in range(pane.get_child_count() if pane else 0):
            c = pane.get_child_at_index(i)
            if c and c.get_role() == Atspi.Role.LABEL:
                text = Atspi.Text.get_text(c, 0, -1)
                if text and text != question:
                    return c
        return None

    # Complete: announced so, Send usable again, and the text no longer changing.
    last = {"text": None, "since": time.time(), "label": None}

    def complete():
        label = answer_label()
        if label is None:
            return None
        text = Atspi.Text.get_text(label, 0, -1)
        if text != last["text"]:
            last.update(text=text, since=time.time())
        last["label"] = label
        announced = any(e[0].startswith("object:announcement") for e in session.events)
        done = (text and announced and session.states(send).contains(Atspi.StateType.SENSITIVE)
                and time.time() - last["since"] > 1.0)
        return text if done else None
    answer = session.wait(complete, 60, lambda: "%s: no complete answer in the tree (last read: %r)"
                          % (session.language, last["text"]))
    label = last["label"]
    print("%s answer read through the bus: %r" % (session.language, answer[:120]), flush=True)
    if any(0xFB50 <= ord(c) <= 0xFEFF for c in answer):
        fail("the answer is read in its shaped form, not as written")
    direction = Atspi.Text.get_default_attributes(label).get("direction")
    strong = [c for c in answer if c.isalpha()]
    expect_rtl = bool(strong) and 0x0600 <= ord(strong[0]) <= 0x06FF
    if (direction == "rtl") != expect_rtl:
        fail("%s: the answer's direction is %r" % (session.language, direction))
    # The answer's own insertions (other labels change too: the question above it).
    pieces = [e[3] for e in session.events
              if e[0].startswith("object:text-changed:insert") and e[3] and e[3] in answer]
    inserted = "".join(pieces)
    if answer not in inserted and not inserted.endswith(answer):
        changes = [(e[0], e[2], e[3]) for e in session.events if e[0].startswith("object:text-changed")]
        fail("text-changed events did not carry the answer %r: %r" % (answer, changes[-8:]))
    sentences = sum(answer.count(c) for c in ".!?:;\n")
    if len(pieces) > sentences + 3:
        fail("text-changed came in %d pieces for an answer of %d sentences: %r"
             % (len(pieces), sentences, pieces))
    announced = [e[3] for e in session.events if e[0].startswith("object:announcement")]
    if not announced:
        fail("%s: no announcement when the answer completed" % session.language)
    return answer


def tab_walk(session):
    Atspi = session.Atspi
    session.events.clear()
    xdotool = need("xdotool")

    def find_window():
        for query in (["--name", "^Tulvor AI$"], ["--class", "^tulvor$"]):
            found = subprocess.run([xdotool, "search"] + query, capture_output=True,
                                   text=True).stdout.split()
            if found:
                return found
        return None
    window = None
    end = time.time() + 10
    while not window and time.time() < end:
        window = find_window()
        session.pump(0.1)
    if not window:
        probe = subprocess.run([xdotool, "search", "--name", "."], capture_output=True, text=True)
        fail("no window named Tulvor AI on the X server %s: %r %r" % (
            os.environ.get("DISPLAY"), probe.stdout[:200], probe.stderr[:300]))
    # The keyboard goes to the window: focused, with the pointer over it as well (there is no
    # window manager to give it the focus).
    box = session.app.get_child_at_index(0).get_extents(Atspi.CoordType.SCREEN)
    subprocess.run([xdotool, "mousemove", str(box.x + box.width // 2), str(box.y + 8)],
                   capture_output=True)
    subprocess.run([xdotool, "windowfocus", window[0]], capture_output=True)
    session.pump(0.3)
    for _ in range(4):
        subprocess.run([xdotool, "key", "Tab"], capture_output=True)
        session.pump(0.4)
    focused = [e[1] for e in session.events
               if e[0] == "object:state-changed:focused" and e[2] == 1]
    if len(focused) < 3:
        fail("a Tab walk gave %d focus events: %r" % (len(focused), focused))
    order = [node.get_name() for _, node in session.walk()
             if session.states(node).contains(Atspi.StateType.FOCUSABLE)]
    places = [order.index(name) for name in focused if name in order]
    # The walk starts at the question field, low on the screen, and goes on around to the top:
    # in reading order, but for one step back to the start.
    backs = sum(1 for a, b in zip(places, places[1:]) if b < a)
    if backs > 1 or (backs == 1 and places[-1] >= places[0]) or len(places) < 3:
        fail("focus did not follow reading order: %r against %r" % (focused, order[:12]))
    print("Tab walk focused: %r" % focused, flush=True)


def main():
    try:
        services()
        Atspi, GLib = client()
        english = Session(Atspi, GLib, "en")
        ask(english, "What is the capital of France?", "Send")
        tab_walk(english)
        english.close()
        arabic = Session(Atspi, GLib, "ar")
        ask(arabic, "\u0645\u0627 \u0639\u0627\u0635\u0645\u0629 \u0641\u0631\u0646\u0633\u0627\u061f",
            "\u0625\u0631\u0633\u0627\u0644")
        arabic.close()
        print("ok")
    finally:
        stop_all()


main()

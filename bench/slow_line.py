#!/usr/bin/env python3
"""The Kavrel console on a slow serial line: how long its window freezes and how long its
commands, its emergency stop and its close take when the far end reads slowly.

Each scenario runs the real program (with the test driver plugin, which takes clicks on
standard input and reports what the window shows) on a private Xvfb with openbox, in a fresh
temporary folder with the demo Kavrel.INI, on a fresh pseudo-terminal whose slave is set raw
and whose master is read by this script at a fixed pace: the far end.

  send      the far end reads 16 bytes every 50 ms (320 B/s); Edit_Data is filled with
            --fill letters x (default 17,300) and "Send" clicked. Figures: the longest
            _NET_WM_PING round trip during the command (the longest freeze of the window's
            thread, pinged every 50 ms) and the time from the click until the far end has the
            whole command.
  esc       as send; 1.2 s after the click Esc is pressed through XTest (xdotool) with the
            window active. Figures: from the press until the stop button's caption reads
            START, and until the line has taken <E_STOP_ON;> (its "> <E_STOP_ON;>" line in the
            record, --record FILE); the far end keeps its pace until that line is in the
            record, then reads fast; what it got between the command and <E_STOP_ON;>; the
            longest ping from the click until the caption changed.
  close     the output-queue shim loaded (TIOCOUTQ answered with the bytes the far end has not
            read); the far end reads one byte every 70 ms; the five Import buttons clicked
            (721 bytes with the demo Kavrel.INI), 1 s later "Close" clicked. Figures: from
            the click, less the designed 1,000 ms pause, until the window says the port is
            closed and until no descriptor
            of the program points at the pty slave; the longest ping meanwhile; the record's
            "unsent" line; the bytes the far end got in all, reading fast after the release.
  closebox  as close, but the window's close box (alt+F4 through XTest, which openbox turns
            into WM_DELETE_WINDOW): from the key until the process has ended.
  sigterm   as close, but SIGTERM: from the signal until the process has ended.

The record's clock is put on this script's clock by three packets <X_pos=N;> written to the
line before the scenario's action: each is in the record ("<" lines) a little after this
script wrote it; the smallest lag is taken as zero. (The "* open" line against the driver's
"port open", which it sees on a 10 ms timer, is given as a check.)

A pseudo-terminal is not a UART: it takes about 12 to 20 KB of output before a write waits
(less in one large write), and a writer waiting in poll() for POLLOUT was woken only every
~12 s with the far end reading 320 B/s (17,302 bytes written at once: 48 s with poll() waiting
for POLLOUT, 0.1 s when the write is retried every 5 ms), so a program that waits that way
shows longer freezes here than on a real line. Bytes the program flushes from its side at a
close may still reach the far end.

Every wait is bounded by --timeout (default 120 s); a figure that ran out is given as
"> 120 s" (null in --json, with the bound).

How to run (a build with the targets kavrel, kavrel_console_driver and
kavrel_output_queue_shim; Xvfb, openbox and xdotool on PATH):

    cmake --build build --target kavrel kavrel_console_driver kavrel_output_queue_shim
    bench/slow_line.py build/bin/kavrel --plugins build/test-plugins \\
        --shim build/tests/support/libkavrel_output_queue_shim.so [--scenario esc ...] [--json]

xping.py comes from --xping (the file or its folder), by default ../shared/peer-bench beside
the project. One line of figures per scenario; with --json one JSON object per scenario.
"""

import argparse
import fcntl
import importlib.util
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IMPORT_BUTTONS = ("SpeedButton7", "SpeedButton5", "SpeedButton3", "SpeedButton8", "SpeedButton10")
CLOSE_PAUSE_S = 1.0  # the console's designed pause before a close
ESC_AFTER_S = 1.2
E_STOP = b"<E_STOP_ON;>"


def load_xping(path):
    sys.dont_write_bytecode = True  # nothing left beside xping.py
    if os.path.isdir(path):
        path = os.path.join(path, "xping.py")
    found = importlib.util.spec_from_file_location("xping", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def stop_process(process, grace=5.0):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class XServer:
    """A private Xvfb with openbox managing it."""

    def __init__(self, folder):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb gave no display number")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        ready = os.path.join(folder, "window manager ready")
        self.manager = subprocess.Popen(
            ["openbox", "--startup", "touch '%s'" % ready], env=dict(os.environ, DISPLAY=self.display),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(ready):
            if time.monotonic() > deadline:
                raise RuntimeError("openbox did not start")
            time.sleep(0.02)

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=self.display),
                                capture_output=True, text=True, timeout=10)
        return result.stdout

    def close(self):
        stop_process(self.manager)
        stop_process(self.server)


class FarEnd:
    """Reads the pty master on a thread of its own: `count` bytes every `interval` seconds,
    or everything as it comes once `read_fast` is called. Keeps what it got and when."""

    def __init__(self, master, count, interval):
        self.master = master
        self.count, self.interval = count, interval
        self.got = bytearray()
        self.changed = threading.Condition()
        self.fast = False
        self.stopped = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        due = time.monotonic()
        while not self.stopped:
            if self.fast:
                due = time.monotonic() + 0.002
            else:
                due += self.interval
            time.sleep(max(0.0, due - time.monotonic()))
            try:
                chunk = os.read(self.master, 65536 if self.fast else self.count)
            except OSError:  # EAGAIN: nothing to read
                continue
            with self.changed:
                self.got += chunk
                self.changed.notify_all()

    def read_fast(self):
        self.fast = True

    def wait_for(self, pattern, timeout):
        """The time the pattern was complete in what the far end got, or None."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while pattern not in self.got:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)
            return time.monotonic()

    def stop(self):
        self.stopped = True
        self.thread.join()


class Pinger:
    """_NET_WM_PING to the window every 50 ms, one outstanding at a time; the longest round trip
    (a ping still unanswered when stopped counts with its time so far)."""

    def __init__(self, xping, display, window):
        self.link = xping.XPing(display)
        self.window = window
        self.trips = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopped.is_set():
            sent = time.monotonic()
            token = self.link.send_ping(self.window)
            while not self.link.wait_pong(token, 0.1):
                if self.stopped.is_set():
                    self.trips.append(time.monotonic() - sent)
                    return
            self.trips.append(time.monotonic() - sent)
            self.stopped.wait(0.05)

    def stop(self):
        """Stops pinging; returns (longest round trip in ms, number of pings)."""
        self.stopped.set()
        self.thread.join()
        self.link.close()
        return (round(max(self.trips) * 1000, 1) if self.trips else None), len(self.trips)


class Console:
    """The program with the driver plugin, in its own folder, the pty slave as its port."""

    def __init__(self, args, x, folder, slave_name, master=None):
        self.record = os.path.join(folder, "line.txt")
        config = os.path.join(folder, "config")
        os.makedirs(os.path.join(config, "Morvik"))
        with open(os.path.join(config, "Morvik", "ComPort.reg"), "w") as file:
            file.write("Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Morvik\\ComPort]\n"
                       '"Port"="%s"\n' % slave_name)
        shutil.copy(args.ini, os.path.join(folder, "Kavrel.INI"))
        environment = dict(os.environ, DISPLAY=x.display, QT_QPA_PLATFORM="xcb",
                           QT_PLUGIN_PATH=os.path.abspath(args.plugins),
                           QT_QPA_GENERIC_PLUGINS="kavreldriver", XDG_CONFIG_HOME=config)
        if master is not None:
            environment.update(LD_PRELOAD=os.path.abspath(args.shim), KAVREL_TEST_MASTER_FD=str(master))
        self.process = subprocess.Popen(
            [os.path.abspath(args.kavrel), "--record", self.record], cwd=folder, env=environment,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            pass_fds=() if master is None else (master,))
        self.said = []  # (time, line)
        self.changed = threading.Condition()
        self.ended = None
        threading.Thread(target=self._listen, daemon=True).start()
        threading.Thread(target=self._reap, daemon=True).start()

    def _listen(self):
        for raw in self.process.stdout:
            with self.changed:
                self.said.append((time.monotonic(), raw.decode(errors="replace").strip()))
                self.changed.notify_all()

    def _reap(self):
        self.process.wait()
        with self.changed:
            self.ended = time.monotonic()
            self.changed.notify_all()

    def command(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def wait_said(self, line, timeout, since=0.0):
        """The time the driver said the line (at or after `since`), or None."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for when, said in self.said:
                    if when >= since and said == line:
                        return when
                left = deadline - time.monotonic()
                if left <= 0 or self.ended is not None:
                    return None
                self.changed.wait(left)

    def wait_ended(self, timeout):
        with self.changed:
            self.changed.wait_for(lambda: self.ended is not None, timeout)
            return self.ended

    def holds(self, device):
        """Whether a descriptor of the program points at the device."""
        folder = "/proc/%d/fd" % self.process.pid
        try:
            names = os.listdir(folder)
        except OSError:
            return False
        for name in names:
            try:
                if os.readlink(os.path.join(folder, name)) == device:
                    return True
            except OSError:
                pass
        return False

    def end(self):
        """Ends the program (SIGTERM, then SIGKILL after 10 s) so that its record is complete."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            if self.wait_ended(10) is None:
                self.process.kill()
        self.process.wait()

    def record_lines(self):
        """The record as (time in ms, direction, bytes) lines."""
        lines = []
        try:
            with open(self.record, encoding="utf-8", errors="replace") as file:
                for line in file:
                    parts = line.rstrip("\n").split(" ", 2)
                    if len(parts) == 3 and not line.startswith("#"):
                        lines.append((float(parts[0]), parts[1], parts[2]))
        except OSError:
            pass
        return lines


class Run:
    """One scenario's world: X server, pty, far end, program; `figures` collects the results."""

    def __init__(self, args, scenario, count, interval, shim):
        self.args, self.scenario = args, scenario
        self.folder = tempfile.mkdtemp(prefix="slow-line-%s-" % scenario)
        self.x = XServer(self.folder)
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.slave_name = os.ttyname(self.slave)
        self.far = FarEnd(self.master, count, interval)
        self.console = Console(args, self.x, self.folder, self.slave_name, self.master if shim else None)
        self.figures = {"scenario": scenario, "label": args.label}
        self.pokes = []  # (time written, text)

    def open_port(self):
        console, timeout = self.console, 30
        if console.wait_said("shown", timeout) is None:
            raise RuntimeError("the window was not shown: %s" % console.said)
        console.command("click Bt_Load")
        console.command("click Button_Open")
        if console.wait_said("port open", timeout) is None:
            raise RuntimeError("the port did not open: %s" % console.said)
        windows = self.x.xdotool("search", "--sync", "--onlyvisible", "--pid",
                                 str(console.process.pid)).split()
        self.window = int(windows[0])
        console.command("focus Edit_Data")
        console.wait_said("focus Edit_Data", 5)

    def poke_clock(self):
        """Three packets to the console for putting the record on this clock (see the top)."""
        for n in (1, 2, 3):
            text = "<X_pos=%d;>" % n
            self.pokes.append((time.monotonic(), text))
            os.write(self.master, text.encode())
            time.sleep(0.15)

    def record_offset(self, lines):
        """This script's time at the record's time 0, from the pokes; with the "* open" check."""
        offsets = []
        for written, text in self.pokes:
            for ms, direction, data in lines:
                if direction == "<" and text in data:
                    offsets.append(written - ms / 1000)
                    break
        if not offsets:
            raise RuntimeError("no poke in the record")
        offset = max(offsets)
        opened = next((ms for ms, d, data in lines if d == "*" and data.startswith("open")), None)
        said = self.console.wait_said("port open", 0)
        if opened is not None and said is not None:
            self.figures["clock_check_ms"] = round((said - opened / 1000 - offset) * 1000, 1)
        self.figures["clock_spread_ms"] = round((max(offsets) - min(offsets)) * 1000, 1)
        return offset

    def unsent(self):
        return next((data for _, d, data in self.console.record_lines()
                     if d == "*" and data.startswith("unsent")), None)

    def close(self):
        self.console.end()
        self.far.stop()
        self.x.close()
        os.close(self.master)
        os.close(self.slave)
        shutil.rmtree(self.folder, ignore_errors=True)


def ms(start, end):
    return None if start is None or end is None else round((end - start) * 1000, 1)


def start_long_command(run, xping):
    """Fills Edit_Data, clicks Send, starts pinging; returns (click time, command, pinger)."""
    run.open_port()
    run.console.command("fill Edit_Data %d" % run.args.fill)
    time.sleep(0.3)
    run.poke_clock()
    pinger = Pinger(xping, run.x.display, run.window)
    clicked = time.monotonic()
    run.console.command("click Button_Send")
    return clicked, b"<" + b"x" * run.args.fill + b">", pinger


def scenario_send(run, xping):
    clicked, command, pinger = start_long_command(run, xping)
    whole = run.far.wait_for(command, run.args.timeout)
    run.figures["ping_max_ms"], run.figures["pings"] = pinger.stop()
    run.figures["far_end_whole_ms"] = ms(clicked, whole)


def scenario_esc(run, xping):
    clicked, command, pinger = start_long_command(run, xping)
    time.sleep(max(0.0, clicked + ESC_AFTER_S - time.monotonic()))
    pressed = time.monotonic()
    run.x.xdotool("key", "Escape")
    run.figures["xdotool_ms"] = ms(pressed, time.monotonic())
    started = run.console.wait_said("stop START", run.args.timeout, since=pressed)
    run.figures["ping_max_ms"], run.figures["pings"] = pinger.stop()
    run.figures["to_start_caption_ms"] = ms(pressed, started)
    # The far end keeps its pace until the record has the stop's command (it is written at
    # least once a second), so that the line alone decides when the stop went out.
    deadline = pressed + run.args.timeout
    while time.monotonic() < deadline and not any(
            d == ">" and data == E_STOP.decode() for _, d, data in run.console.record_lines()):
        time.sleep(0.1)
    run.far.read_fast()
    run.far.wait_for(E_STOP, 20)
    run.console.end()
    lines = run.console.record_lines()
    offset = run.record_offset(lines)
    sent = next((at for at, d, data in lines if d == ">" and data == E_STOP.decode()), None)
    run.figures["to_e_stop_recorded_ms"] = ms(pressed, None if sent is None else offset + sent / 1000)
    got = bytes(run.far.got)
    end = got.find(command)
    stop = got.find(E_STOP)
    run.figures["command_whole"] = end >= 0
    if end >= 0 and stop >= 0:
        between = got[end + len(command):stop] if stop >= end + len(command) else b"(stop inside or before)"
        run.figures["between_command_and_stop"] = between.decode(errors="replace")


def start_import(run):
    """Opens the port, puts the five Import commands on the line, waits 1 s; notes the bytes the
    far end had read and had not read then."""
    run.open_port()
    run.poke_clock()
    for button in IMPORT_BUTTONS:
        run.console.command("click " + button)
    time.sleep(1.0)
    waiting = struct.unpack("i", fcntl.ioctl(run.master, termios.FIONREAD, b"\0" * 4))[0]
    run.figures["unread_at_action"] = waiting
    run.figures["read_at_action"] = len(run.far.got)


def scenario_close(run, xping):
    start_import(run)
    pinger = Pinger(xping, run.x.display, run.window)
    clicked = time.monotonic()
    run.console.command("click Button_Open")
    closed = released = None
    deadline = clicked + run.args.timeout
    while (closed is None or released is None) and time.monotonic() < deadline:
        if closed is None:
            closed = run.console.wait_said("port closed", 0, since=clicked)
        if released is None and not run.console.holds(run.slave_name):
            released = time.monotonic()
        time.sleep(0.005)
    run.figures["ping_max_ms"], run.figures["pings"] = pinger.stop()
    # What a pseudo-terminal still hands the far end after the close (a UART would not).
    run.far.read_fast()
    time.sleep(0.5)
    run.figures["far_end_got"] = len(run.far.got)
    pause = CLOSE_PAUSE_S * 1000
    run.figures["to_port_closed_ms"] = None if closed is None else round(ms(clicked, closed) - pause, 1)
    run.figures["to_slave_released_ms"] = None if released is None else round(ms(clicked, released) - pause, 1)
    run.console.end()
    run.figures["unsent"] = run.unsent()


def until_ended(run, end):
    start_import(run)
    began = time.monotonic()
    end()
    ended = run.console.wait_ended(run.args.timeout)
    run.figures["to_process_end_ms"] = ms(began, ended)
    run.console.end()
    run.figures["unsent"] = run.unsent()


def scenario_closebox(run, xping):
    until_ended(run, lambda: run.x.xdotool("key", "alt+F4"))


def scenario_sigterm(run, xping):
    until_ended(run, lambda: run.console.process.send_signal(signal.SIGTERM))


RUNNERS = {"send": scenario_send, "esc": scenario_esc, "close": scenario_close,
           "closebox": scenario_closebox, "sigterm": scenario_sigterm}
PACES = {  # bytes per read, seconds between reads; whether the output-queue shim is loaded
    "send": (16, 0.05, False),
    "esc": (16, 0.05, False),
    "close": (1, 0.07, True),
    "closebox": (1, 0.07, True),
    "sigterm": (1, 0.07, True),
}
FIGURES = {  # the figures of one line, in order, with their units
    "send": [("ping_max_ms", "longest ping", "ms"), ("far_end_whole_ms", "far end has the command", "ms")],
    "esc": [("to_start_caption_ms", "Esc to START", "ms"), ("to_e_stop_recorded_ms", "Esc to <E_STOP_ON;> recorded", "ms"),
            ("ping_max_ms", "longest ping", "ms"), ("between_command_and_stop", "between", "")],
    "close": [("to_port_closed_ms", "to port closed", "ms"), ("to_slave_released_ms", "to slave released", "ms"),
              ("ping_max_ms", "longest ping", "ms"), ("unsent", "record", ""), ("far_end_got", "far end got", "")],
    "closebox": [("to_process_end_ms", "to process end", "ms"), ("unsent", "record", "")],
    "sigterm": [("to_process_end_ms", "to process end", "ms"), ("unsent", "record", "")],
}


def describe(figures, timeout):
    parts = []
    for key, name, unit in FIGURES[figures["scenario"]]:
        value = figures.get(key)
        if value is None and unit == "ms":
            parts.append("%s > %g s" % (name, timeout))
        elif unit == "ms":
            parts.append("%s %.1f ms" % (name, value))
        else:
            parts.append("%s %r" % (name, value))
    return "%s: %s" % (figures["scenario"], ", ".join(parts))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kavrel", help="the kavrel binary")
    parser.add_argument("--plugins", required=True, help="folder with generic/libkavrel_console_driver.so")
    parser.add_argument("--shim", required=True, help="libkavrel_output_queue_shim.so")
    parser.add_argument("--xping", default=os.path.join(os.path.dirname(PROJECT), "shared", "peer-bench"))
    parser.add_argument("--ini", default=os.path.join(PROJECT, "share", "demo", "Kavrel.INI"))
    parser.add_argument("--scenario", action="append", choices=RUNNERS, help="default: all, in order")
    parser.add_argument("--fill", type=int, default=17300, help="letters in the long command")
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds any one wait may take")
    parser.add_argument("--label", default="", help="kept in the JSON")
    parser.add_argument("--json", action="store_true", help="one JSON object a line")
    args = parser.parse_args()
    xping = load_xping(args.xping)
    for scenario in args.scenario or RUNNERS:
        count, interval, shim = PACES[scenario]
        run = Run(args, scenario, count, interval, shim)
        try:
            RUNNERS[scenario](run, xping)
        finally:
            run.close()
        if scenario in ("send", "esc"):
            run.figures["fill"] = args.fill
        run.figures["timeout_s"] = args.timeout
        print(json.dumps(run.figures) if args.json else describe(run.figures, args.timeout), flush=True)


if __name__ == "__main__":
    sys.exit(main())

"""The control socket of the real binary under clients that misbehave. Every case ends with the
station on the virtual port still answered without a stall and no descriptor left behind."""

import os
import re
import socket
import threading
import time

from faults_support import cpu_seconds
from station import STAMP, TIMEOUT, TrevanoTestCase, main
from test_control import Client

NO_TICK = ("--tick-ms", "600000")
IDENTITY = (b"I\r", b"V02.04.03\r")
# A stalled event loop (a write that blocks on a deaf client) holds replies for seconds; the
# second worst of 100 forgives the scheduler's pauses on a shared machine, which reach 200 ms.
# How fast replies come is measured in bench/, not here.
LATENCY_QUERIES = 100
STALL_BOUND_S = 2.0
# Work done again for every reply (a rescan of megabytes, a busy wait) shows in the program's own
# processor time, which a busy machine does not inflate: a reply takes tens of microseconds.
CPU_BOUND_S = 0.2
TOO_MANY = b"error: too many control clients (at most 16)\n"
TOO_LONG = b"error: line longer than 4096 bytes\n"
# A client that takes none of its waiting replies for this long is closed, with this line last.
STALL_S = 10
STALLED = b"error: replies not read for 10 s\n"


def descriptors(pid):
    """What the program's descriptors point at, by number."""
    folder = f"/proc/{pid}/fd"
    found = {}
    for name in os.listdir(folder):
        try:
            found[int(name)] = os.readlink(os.path.join(folder, name))
        except FileNotFoundError:
            pass  # closed while listed
    return found


def connect(path):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(TIMEOUT)
    sock.connect(path)
    return sock


def status_once(path):
    """The answer of a fresh connection to one `status` line: the reply, or the refusal."""
    sock = connect(path)
    try:
        sock.sendall(b"status\n", socket.MSG_NOSIGNAL)
    except BrokenPipeError:
        pass  # refused before the line went out: the refusal is still there to read
    answer = read_to_end(sock, one_line=True)
    sock.close()
    return answer


def read_to_end(sock, one_line=False):
    """What the program sends until it closes the connection (or, with `one_line`, until a line
    is complete). Closed with input unread, a connection ends with a reset instead of an end of
    file, after the same bytes."""
    data = b""
    try:
        while not (one_line and data.endswith(b"\n")) and (chunk := sock.recv(65536)):
            data += chunk
    except ConnectionResetError:
        pass
    return data


class ControlAbuse(TrevanoTestCase):
    def setUp(self):
        home = self.make_home()
        self.path = os.path.join(home, "station")
        self.control = os.path.join(home, "control")
        self.program = self.start("--headless", "--virtual", self.path, "--control",
                                  self.control, *NO_TICK, home=home)
        self.assertEqual(self.program.out.next(), self.path)
        self.program.out.expect(re.escape("串口已经打开(Ergoline2.4K P10,COM") + r"\d+\)!")
        self.station = self.open_station(self.path)
        # One client first, so that whatever the first connection sets up is in the count.
        warm = Client(self.control)
        self.assertTrue(warm.send("status").startswith("ok {"))
        warm.close()
        self.assertStillServing()
        self.baseline = descriptors(self.program.proc.pid)
        # Runs after the cleanups of the case itself, once its clients are closed.
        self.addCleanup(self.assertUnharmed)

    def assertUnharmed(self):
        self.assertIsNone(self.program.proc.poll(), "the program ended")
        self.assertStillServing()
        self.assertNoDescriptorLeft()

    def assertStillServing(self, alone=True):
        """A fresh client is served, and the station is answered without a stall and, when
        `alone` (no other client is busy), without more work per reply than a reply needs (by
        then the program has also seen that client go)."""
        client = Client(self.control)
        self.assertTrue(client.send("status").startswith("ok {"))
        client.close()
        query, reply = IDENTITY
        times = []
        cpu_before = cpu_seconds(self.program.proc.pid)
        for _ in range(LATENCY_QUERIES):
            began = time.monotonic()
            self.assertEqual(self.station.ask(query, len(reply)), reply)
            times.append(time.monotonic() - began)
        cpu = cpu_seconds(self.program.proc.pid) - cpu_before
        times.sort()
        figures = (f"median {1000 * times[len(times) // 2]:.2f} ms, "
                   f"p99 {1000 * times[-2]:.1f} ms, processor {1000 * cpu:.0f} ms")
        self.assertLess(times[-2], STALL_BOUND_S, figures)
        if alone:
            self.assertLess(cpu, CPU_BOUND_S, figures)

    def assertNothingRan(self):
        """No command ran before this point: the log's first "Ctrl" line is a marker sent now."""
        client = Client(self.control)
        self.assertEqual(client.send("hr 66"), "ok")
        client.close()
        self.program.out.expect(STAMP + re.escape(" - Ctrl: hr 66"))
        self.assertEqual([line for line in self.program.out.seen if " - Ctrl: " in line][:-1], [])

    def assertNoDescriptorLeft(self):
        """The program's descriptors come back to what they were before the case."""
        deadline = time.monotonic() + TIMEOUT
        while (now := descriptors(self.program.proc.pid)) != self.baseline:
            if time.monotonic() > deadline:
                added = {fd: now[fd] for fd in now.keys() - self.baseline.keys()}
                self.fail(f"{len(self.baseline)} descriptors before, {len(now)} after: {added}")
            time.sleep(0.02)

    def test_ten_thousand_connects_and_disconnects(self):
        for count in range(10000):
            if count % 1000 == 999:
                answer = status_once(self.control)
                self.assertTrue(answer.startswith(b"ok {"), f"connection {count}: {answer}")
            else:
                connect(self.control).close()

    def test_a_seventeenth_client_is_refused_clearly(self):
        clients = [Client(self.control) for _ in range(16)]
        self.addCleanup(lambda: [client.close() for client in clients])
        for client in clients:
            self.assertTrue(client.send("status").startswith("ok {"))
        extra = connect(self.control)
        self.assertEqual(read_to_end(extra), TOO_MANY)
        extra.close()
        for client in clients:
            self.assertEqual(client.send("hr 120"), "ok")
        clients.pop().close()
        # The program takes a moment to see that the client has gone.
        deadline = time.monotonic() + TIMEOUT
        while True:
            answer = status_once(self.control)
            if answer.startswith(b"ok {"):
                break
            self.assertEqual(answer, TOO_MANY)
            self.assertLess(time.monotonic(), deadline, "the freed place is never given out")
            time.sleep(0.01)

    def test_ten_mebibytes_without_a_line_feed(self):
        sock = connect(self.control)
        sent = 0
        block = b"hr 100 " * 1024
        try:
            while sent < 10 * 1024 * 1024:
                sock.sendall(block, socket.MSG_NOSIGNAL)
                sent += len(block)
        except (BrokenPipeError, ConnectionResetError):
            pass  # closed once the line was too long, as it should be
        self.assertEqual(read_to_end(sock), TOO_LONG)
        sock.close()
        self.assertNothingRan()

    def test_a_client_that_never_reads_cannot_hold_the_others_up(self):
        stop = threading.Event()
        errors = []

        def ask_status(client):
            try:
                while not stop.is_set():
                    reply = client.send("status")
                    if not reply.startswith("ok {"):
                        errors.append(reply)
            except Exception as error:  # reported by the main thread
                errors.append(error)

        others = [Client(self.control) for _ in range(3)]
        self.addCleanup(lambda: [client.close() for client in others])
        threads = [threading.Thread(target=ask_status, args=(client,)) for client in others]
        for thread in threads:
            thread.start()
        deaf = connect(self.control)
        # Its writes wait once the program stops reading from it, until it is closed.
        deaf.settimeout(STALL_S + TIMEOUT)
        began = time.monotonic()
        lines = 0
        try:
            try:
                while True:
                    deaf.sendall(b"status\n" * 64, socket.MSG_NOSIGNAL)
                    lines += 64
                    self.assertLess(lines, 1_000_000, "the deaf client is never dropped")
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.assertGreaterEqual(time.monotonic() - began, STALL_S)
            self.assertStillServing(alone=False)
        finally:
            stop.set()
            for thread in threads:
                thread.join(TIMEOUT)
        self.assertEqual(errors, [])
        replies = read_to_end(deaf)
        deaf.close()
        # Whole replies, fewer than were asked for, and the reason last.
        self.assertTrue(replies.endswith(b"\n" + STALLED), replies[-200:])
        self.assertLess(replies.count(b"\n"), lines)
        self.assertEqual(replies.count(b"\n"), replies.count(b"ok {") + 1)

    def test_a_pipelining_client_that_reads_as_it_goes_gets_every_reply(self):
        # As `socat` does with a file of commands: everything written at once, the replies read
        # as they come, far more of them than the sockets hold.
        sock = connect(self.control)
        self.addCleanup(sock.close)
        lines = b"status\n" * 600 + b"hr 150\n"
        writer = threading.Thread(target=sock.sendall, args=(lines,))
        writer.start()
        replies = b""
        try:
            while replies.count(b"\n") < 601 and (chunk := sock.recv(4096)):
                replies += chunk
        finally:
            writer.join(TIMEOUT)
        answers = replies.split(b"\n")
        self.assertEqual(len(answers), 602, replies[-200:])
        self.assertTrue(all(answer.startswith(b"ok {") for answer in answers[:600]))
        self.assertEqual(answers[600:], [b"ok", b""])
        self.assertEqual(self.station.ask(b"H\r", 5), b"H150\r")

    def test_half_lines_of_vanished_clients_are_never_run(self):
        for sent in (b"quit", b"hr 77", b"status\nhr 78", b"hr 79\r"):
            with self.subTest(sent=sent):
                sock = connect(self.control)
                sock.sendall(sent)
                sock.close()
        self.assertStillServing()
        self.assertNothingRan()

    def test_bytes_that_are_not_text(self):
        client = Client(self.control)
        self.addCleanup(client.close)
        for sent in (b"\xff\xfe", b"hr \xc3\x28", b"mount\xa0", b"\xe4\xbd", b"\x80" * 4096,
                     b"\x00status", b"status\x00", b"\x1b[2J\x07", b"hr 1\xff0"):
            with self.subTest(sent=sent):
                client.sock.sendall(sent + b"\n")
                reply = client.reply()  # decoding it proves it UTF-8
                self.assertTrue(reply.startswith("error: "), reply)
                self.assertTrue(reply.isprintable(), reply)
        self.assertNothingRan()

    def test_a_second_program_on_the_same_socket_is_refused(self):
        client = Client(self.control)
        self.addCleanup(client.close)
        before = os.lstat(self.control)
        other_port = os.path.join(os.path.dirname(self.path), "other")
        second = self.start("--headless", "--virtual", other_port, "--control", self.control,
                            *NO_TICK, home=self.program.home)
        self.assertEqual(second.wait(), 1)
        second.err.expect(re.escape(f"trevano: {self.control} is the control socket of "
                                    "another running program"))
        self.assertEqual(second.out.rest(), [])
        self.assertFalse(os.path.lexists(other_port))
        after = os.lstat(self.control)
        self.assertEqual((after.st_dev, after.st_ino), (before.st_dev, before.st_ino))
        self.assertEqual(client.send("hr 140"), "ok")
        self.assertEqual(self.station.ask(b"H\r", 5), b"H140\r")


if __name__ == "__main__":
    main()

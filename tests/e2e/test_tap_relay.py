"""The real binary as a tap between a station and a bike that do not read: every byte either
reaches the other side, in order, or is told in a Fault line, and the run goes on."""

import json
import os
import re
import select
import threading
import time
import tty

from station import STAMP, TIMEOUT, TrevanoTestCase, main

NO_TICK = ("--tick-ms", "600000")
NOT_RELAYED = STAMP + r" - Fault: (\d+) bytes for the {} not relayed: 65536 bytes wait already"


def read_all(fd, count, timeout=TIMEOUT):
    """`count` bytes from `fd`, and then whatever else comes within a tenth of a second."""
    data = bytearray()
    while True:
        wait = timeout if len(data) < count else 0.1
        if not select.select([fd], [], [], wait)[0]:
            return bytes(data)
        data += os.read(fd, 65536)


class TapRelay(TrevanoTestCase):
    def start_tap(self):
        """A tap on a bike that is a pseudo-terminal of the test's own; returns the tap, the
        bike's side of that terminal, the station and the events file."""
        home = self.make_home()
        bike, device = os.openpty()
        tty.setraw(device)
        self.addCleanup(os.close, bike)
        self.addCleanup(os.close, device)
        path = os.path.join(home, "station")
        events = os.path.join(home, "events.jsonl")
        tap = self.start("--headless", "--tap", os.ttyname(device), "--virtual", path,
                         "--events", events, *NO_TICK, home=home)
        self.assertEqual(tap.out.next(), path)
        return tap, bike, self.open_station(path), events

    def collect(self, tap, counted, count, side):
        """Reads the log until `counted` (a line's text to a number) has added up to `count`,
        and returns the bytes the Fault lines of `side` told of up to then."""
        fault = re.compile(NOT_RELAYED.format(side))
        dropped = 0
        seen = 0
        while seen < count:
            text = tap.out.next()
            seen += counted(text)
            if match := fault.fullmatch(text):
                dropped += int(match.group(1))
        return dropped

    def assertEnds(self, tap, events, side, dropped):
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)
        self.assertEqual(tap.err.rest(), [])
        with open(events, encoding="utf-8") as file:
            faults = [e for e in map(json.loads, file) if e["type"] == "fault"]
        told = [int(re.match(r"(\d+) bytes for the " + side, e["text"]).group(1))
                for e in faults if e["fault"] == "relay"]
        self.assertEqual(sum(told), dropped)

    def test_a_deaf_bike_gets_what_its_line_took_and_the_rest_is_told(self):
        tap, bike, station, events = self.start_tap()
        sent = b"B\r" * 100000
        writer = threading.Thread(target=station.send, args=(sent,), daemon=True)
        writer.start()
        # Each command read is a Recv line; the bytes the tap could not pass are told before it.
        dropped = self.collect(tap, lambda text: text.endswith(" - Recv: B\\r"), 100000, "bike")
        writer.join(TIMEOUT)
        got = read_all(bike, len(sent) - dropped)
        self.assertGreater(dropped, 0, "the bike's line took everything: no test of a full one")
        self.assertEqual(len(got) + dropped, len(sent))
        self.assertEqual(got, sent[:len(got)], "in order, none twice")
        self.assertEnds(tap, events, "bike", dropped)

    def test_a_deaf_station_gets_what_its_line_took_and_the_rest_is_told(self):
        tap, bike, station, events = self.start_tap()
        sent = bytes(b"0123456789" * 10000)
        writer = threading.Thread(target=os.write, args=(bike, sent), daemon=True)
        writer.start()
        # Each read of the bike's bytes is a Dev line with its count.
        dev = re.compile(STAMP + r" - Dev: .*\((\d+) bytes\)")
        dropped = self.collect(tap, lambda text: int(m.group(1)) if (m := dev.fullmatch(text))
                               else 0, len(sent), "station")
        writer.join(TIMEOUT)
        got = read_all(station.fd, len(sent) - dropped)
        self.assertGreater(dropped, 0, "the station's line took everything")
        self.assertEqual(len(got) + dropped, len(sent))
        self.assertEqual(got, sent[:len(got)], "in order, none twice")
        # The station is still served: its command reaches the bike.
        station.send(b"I\r")
        self.assertEqual(read_all(bike, 2), b"I\r")
        self.assertEnds(tap, events, "station", dropped)

    def test_what_the_bike_says_while_the_station_is_hung_up_is_lost_as_on_a_pulled_cable(self):
        tap, bike, station, _ = self.start_tap()
        tap.word("hangup 1")
        self.assertTrue(select.select([station.fd], [], [], TIMEOUT)[0], "no hang-up seen")
        station.close()
        os.write(bike, b"H070\r")
        tap.out.expect(STAMP + re.escape(r" - Dev: H070\r(5 bytes)"))
        deadline = time.monotonic() + TIMEOUT
        while True:
            tap.word("status")
            if json.loads(tap.err.expect(r"trevano: (\{.*\})").group(1))["port"]["open"]:
                break
            self.assertLess(time.monotonic(), deadline, "the port never came back")
            time.sleep(0.05)
        station = self.open_station(tap.out.seen[0])
        station.send(b"I\r")
        self.assertEqual(read_all(bike, 2), b"I\r")
        os.write(bike, b"V02.04.03\r")
        self.assertEqual(station.receive(10), b"V02.04.03\r")
        tap.word("quit")
        self.assertEqual(tap.wait(), 0)


if __name__ == "__main__":
    main()

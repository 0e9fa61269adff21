"""Start and steer the Trevano ergometer simulator from Python tests."""

from trevano.simulator import BAUD_RATES, ExpectationFailed, Trevano, TrevanoError, find_binary

__all__ = ["BAUD_RATES", "ExpectationFailed", "Trevano", "TrevanoError", "find_binary"]

"""Converts music scores between MDT, a plain-text letter notation, and MDC,
its compact form with one byte per note, through libquv: the same bytes as
the quv program, from any buffer, whole or in pieces."""

from ._quv import (
    Converter,
    Error,
    __version__,
    cpu_level,
    cpu_levels,
    detect,
    mdc_to_mdt,
    mdt_to_mdc,
    set_cpu_level,
)

__all__ = [
    "Converter",
    "Error",
    "__version__",
    "cpu_level",
    "cpu_levels",
    "detect",
    "mdc_to_mdt",
    "mdt_to_mdc",
    "set_cpu_level",
]

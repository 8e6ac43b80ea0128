# SPDX-License-Identifier: GPL-2.0-or-later
"""A fault in what the tool was given: one sentence for the user and an exit code."""


class ReportError(Exception):
    def __init__(self, sentence, code=1):
        super().__init__(sentence)
        self.code = code


def os_reason(e):
    """An OSError's reason as the end of a sentence: "no such file", "permission denied"."""
    reason = e.strerror or str(e)
    return reason[:1].lower() + reason[1:]

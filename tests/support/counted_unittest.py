"""Runs one unittest case class and ends with the "NAME: N passed, N failed" line that
scripts/test.sh adds up: each subtest counts as a test of its own, each test without subtests
once. The exit status is non-zero on any failure."""
import sys
import unittest


class CountingResult(unittest.TextTestResult):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.passed = self.failed = 0
        self.with_subtests = set()

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self.with_subtests.add(test.id())
        if err is None:
            self.passed += 1
        else:
            self.failed += 1

    def addSuccess(self, test):
        super().addSuccess(test)
        if test.id() not in self.with_subtests:
            self.passed += 1

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.failed += 1

    def addError(self, test, err):
        super().addError(test, err)
        self.failed += 1


def run(case_class, name):
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case_class)
    result = unittest.TextTestRunner(resultclass=CountingResult, verbosity=2).run(suite)
    sys.stderr.flush()
    print("%s: %d passed, %d failed" % (name, result.passed, result.failed))
    sys.exit(0 if result.wasSuccessful() and result.failed == 0 else 1)

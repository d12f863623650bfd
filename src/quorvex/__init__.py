"""quorvex: a credit-risk score-card toolkit whose modules are C++ extensions."""

__version__ = "0.1.0"

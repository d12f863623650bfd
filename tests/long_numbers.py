"""A special-value label whose whole number has one digit more than the interpreter converts from text
by default (sys.get_int_max_str_digits), and the interpreter's words for that refusal."""
DIGITS = "9" * 4301
LABEL = "{" + DIGITS + "}"


def int_limit_text():
    try:
        int(DIGITS)
    except ValueError as error:
        return str(error)
    raise AssertionError("the interpreter converts any number of digits: set_int_max_str_digits(0) was called")

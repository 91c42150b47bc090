#!/usr/bin/env python3
"""Reference results for the engine's exact decimal type, computed with Python's decimal module.

Python's default decimal context (28 significant digits, unbounded exponent) is not the
engine's arithmetic, so every rule is emulated explicitly on top of an exact context
(400 digits, far more than any intermediate needs):

  * a value is (negative flag, scale 0..28, magnitude 0..2^96-1), i.e. the Decimal with
    coefficient `magnitude` and exponent -scale;
  * add/sub/mul compute the exact result and quantize it, half to even, to the largest scale
    (at most the aligned scale, resp. min(sum of scales, 28)) whose coefficient fits 96 bits;
  * div keeps the dividend-minus-divisor scale when that division is exact, otherwise uses the
    smallest scale (0..28) at which the quotient is exact, or else the largest scale whose
    truncated quotient fits 96 bits, rounded half to even and stripped of trailing zeros;
  * rem is Decimal's remainder (sign of the dividend, the smaller exponent), with the
    equal-magnitude and smaller-dividend shortcuts;
  * round_dp / round_to_scale round half away from zero (ROUND_HALF_UP), trunc_to_scale,
    trunc, ceil and floor use ROUND_DOWN / ROUND_CEILING / ROUND_FLOOR; the sign flag of zero
    results follows the engine's rules (kept by trunc, ceil, floor and trunc_to_scale);
  * parse reads plain notation, drops fraction digits past scale 28 or past 96 bits rounding
    on the first dropped digit alone, then applies the scientific-notation exponent rules;
  * to_f64 is float(Decimal) (correctly rounded); from_f64_lossy reads repr(x) spelled out
    in plain notation.

Output, one case per line, tab-separated: op, arguments, expected result. A value argument
is "neg:scale:magnitude"; a text argument is the hex of its UTF-8 bytes; a float argument is
the hex of its IEEE-754 bits. Expected decimals are SQL texts (scale and sign flag visible),
"none" for an absent result. The last line is "end <number of cases>".
"""

import argparse
import decimal
import random
import struct
from decimal import Decimal

MAX = (1 << 96) - 1
MAX_SCALE = 28
CTX = decimal.Context(prec=400, rounding=decimal.ROUND_HALF_EVEN, Emax=10**6, Emin=-10**6,
                      traps=[])
# Plain operators (abs, comparisons, unary minus) use the thread's context: make it exact too.
decimal.setcontext(CTX.copy())

# The Unicode White_Space property (str.isspace also admits U+001C..U+001F, which it lacks).
WHITE_SPACE = set('\t\n\x0b\x0c\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000') | {
    chr(c) for c in range(0x2000, 0x200B)}


def dec(v):
    neg, scale, mag = v
    return Decimal((1 if neg else 0, tuple(int(c) for c in str(mag)), -scale))


def int_at(d, t, rounding):
    """|d| × 10^t rounded to an integer with the given Decimal rounding mode."""
    return int(CTX.scaleb(abs(d), t).to_integral_value(rounding=rounding, context=CTX))


def sql_text(v):
    return format(dec(v), 'f')


def strip(neg, scale, mag):
    if mag == 0:
        return (False, 0, 0)
    while scale > 0 and mag % 10 == 0:
        mag //= 10
        scale -= 1
    return (neg, scale, mag)


def pow10(n):
    return (False, 0, 10 ** n) if 0 <= n <= MAX_SCALE else None


# --- arithmetic -----------------------------------------------------------------------------

def add(a, b, sub=False):
    if b[2] == 0:
        return a
    if a[2] == 0:
        return (b[0] != sub, b[1], b[2])
    exact = CTX.subtract(dec(a), dec(b)) if sub else CTX.add(dec(a), dec(b))
    scale = max(a[1], b[1])
    if exact == 0:
        return (False, scale, 0)
    for t in range(scale, -1, -1):
        m = int_at(exact, t, decimal.ROUND_HALF_EVEN)
        if m <= MAX:
            return (exact < 0, t, m)
    return None


def mul(a, b):
    if a[2] == 0 or b[2] == 0:
        return (False, 0, 0)
    exact = CTX.multiply(dec(a), dec(b))
    for t in range(min(a[1] + b[1], MAX_SCALE), -1, -1):
        m = int_at(exact, t, decimal.ROUND_HALF_EVEN)
        if m <= MAX:
            return (m != 0 and a[0] != b[0], t, m)
    return None


def div(a, b):
    if b[2] == 0:
        return None
    if a[2] == 0:
        return (False, 0, 0)
    neg = a[0] != b[0]
    if a[1] >= b[1] and a[2] % b[2] == 0:
        return (neg, a[1] - b[1], a[2] // b[2])
    ctx = CTX.copy()
    ctx.rounding = decimal.ROUND_DOWN
    ctx.clear_flags()
    # Truncated to 400 digits: a non-terminating quotient of 96-bit operands never shows a run
    # of hundreds of zeros, so a tie seen at 28 fraction digits is a true tie.
    q = ctx.divide(abs(dec(a)), abs(dec(b)))
    exact = not ctx.flags[decimal.Inexact]
    if exact:
        for t in range(0, MAX_SCALE + 1):
            w = CTX.scaleb(q, t)
            if w == w.to_integral_value():
                if int(w) <= MAX:
                    return strip(neg, t, int(w))
                break
    tmax = None
    for t in range(MAX_SCALE, -1, -1):
        if int_at(q, t, decimal.ROUND_DOWN) <= MAX:
            tmax = t
            break
    if tmax is None:
        return None
    m = int_at(q, tmax, decimal.ROUND_HALF_EVEN)
    if m > MAX:
        if tmax == 0:
            return None
        tmax -= 1
        m = int_at(q, tmax, decimal.ROUND_HALF_EVEN)
    return strip(neg, tmax, m)


def rem(a, b):
    if b[2] == 0:
        return None
    if a[2] == 0:
        return (False, 0, 0)
    da, db = abs(dec(a)), abs(dec(b))
    if da == db:
        return (False, 0, 0)
    if da < db:
        return a
    r = CTX.remainder(dec(a), dec(b))
    scale = max(a[1], b[1])
    m = int_at(r, scale, decimal.ROUND_DOWN)
    assert CTX.scaleb(abs(r), scale) == m
    return (a[0] and m != 0, scale, m)


# --- rounding -------------------------------------------------------------------------------

def integral(a, rounding):
    if a[1] == 0:
        return a
    m = abs(int(dec(a).to_integral_value(rounding=rounding, context=CTX)))
    return (a[0], 0, m)


def round_dp(a, p):
    if p >= a[1]:
        return a
    m = int_at(dec(a), p, decimal.ROUND_HALF_UP)
    return (a[0] and (m != 0 or a[2] == 0), p, m)


def round_to_scale(a, s):
    if s >= 0:
        return round_dp(a, s)
    if -s > MAX_SCALE:
        return None
    m = int_at(dec(a), s, decimal.ROUND_HALF_UP) * 10 ** -s
    return None if m > MAX else (a[0] and m != 0, 0, m)


def trunc_to_scale(a, s):
    if s < 0:
        if -s > MAX_SCALE:
            return None
        m = int_at(dec(a), s, decimal.ROUND_DOWN) * 10 ** -s
        return (a[0] and m != 0, 0, m)
    if s == a[1]:
        return a
    if s < a[1]:
        return (a[0], s, int_at(dec(a), s, decimal.ROUND_DOWN))
    t = min(s, MAX_SCALE)
    while a[2] * 10 ** (t - a[1]) > MAX:
        t -= 1
    return (a[0], t, a[2] * 10 ** (t - a[1]))


def fits_precision(a, p, s):
    k = pow10(abs(s))
    if k is None:
        return False
    y = mul(a, k) if s >= 0 else div(a, k)
    if y is None:
        return False
    return len(str(int_at(dec(y), 0, decimal.ROUND_DOWN))) <= p


# --- text -----------------------------------------------------------------------------------

def trim(s):
    i, j = 0, len(s)
    while i < j and s[i] in WHITE_SPACE:
        i += 1
    while j > i and s[j - 1] in WHITE_SPACE:
        j -= 1
    return s[i:j]


def parse_plain(s):
    neg = False
    body = s
    if body[:1] in ('+', '-'):
        neg = body[0] == '-'
        body = body[1:]
    int_digits, frac_digits = '', ''
    seen_digit = seen_point = False
    for c in body:
        if c in '0123456789':
            seen_digit = True
            if seen_point:
                frac_digits += c
            else:
                int_digits += c
        elif c == '_':
            if not seen_digit:
                return None
        elif c == '.':
            if seen_point:
                return None
            seen_point = True
        else:
            return None
    if not seen_digit:
        return None
    if int(int_digits or '0') > MAX:
        return None
    exact = Decimal((0, tuple(int(c) for c in (int_digits + frac_digits) or '0'),
                     -len(frac_digits)))
    keep = len(frac_digits)
    for k in range(0, len(frac_digits) + 1):
        if k > MAX_SCALE or int_at(exact, k, decimal.ROUND_DOWN) > MAX:
            keep = k - 1
            break
    if keep == len(frac_digits):
        return (neg, keep, int_at(exact, keep, decimal.ROUND_DOWN))
    # Judged on the first dropped digit alone.
    cut = CTX.scaleb(int_at(exact, keep + 1, decimal.ROUND_DOWN), -(keep + 1))
    m = int_at(cut, keep, decimal.ROUND_HALF_UP)
    if m <= MAX:
        return (neg, keep, m)
    if keep == 0:
        return None
    return (neg, keep - 1, int_at(cut, keep - 1, decimal.ROUND_HALF_UP))


def parse(text):
    s = trim(text)
    if not s:
        return None
    r = parse_plain(s)
    if r is None:
        pos = min((p for p in (s.find('e'), s.find('E')) if p >= 0), default=-1)
        if pos < 0:
            return None
        r = parse_plain(s[:pos])
        exp = s[pos + 1:]
        if r is None:
            return None
        sign = 1
        if exp[:1] in ('+', '-'):
            sign = -1 if exp[0] == '-' else 1
            exp = exp[1:]
        if not exp or any(c not in '0123456789' for c in exp):
            return None
        n = int(exp)
        neg, scale, mag = r
        if sign < 0:
            if n > MAX_SCALE:
                return None
            if scale + n > MAX_SCALE:
                m = int_at(dec(r), MAX_SCALE - n, decimal.ROUND_HALF_UP)
                r = (neg, MAX_SCALE, m)
            else:
                r = (neg, scale + n, mag)
        elif n <= scale:
            r = (neg, scale - n, mag)
        elif n > MAX_SCALE:
            return None
        else:
            m = mag * 10 ** (n - scale)
            if m > MAX:
                return None
            r = (neg, 0, m)
    return (r[0] and r[2] != 0, r[1], r[2])


def from_f64_lossy(x):
    if x != x or x in (float('inf'), float('-inf')):
        return None
    text = repr(x)
    # repr marks integral floats with ".0"; the shortest text of 778.0 is "778".
    if text.endswith('.0'):
        text = text[:-2]
    r = parse(format(Decimal(text), 'f'))
    if r is None or (x != 0 and r[2] == 0):
        return None
    return r


# --- case generation ------------------------------------------------------------------------

EDGE_MAGS = sorted({0, 1, 2, 5, 9, MAX, MAX - 1, MAX // 10, MAX // 10 + 1, (1 << 64) - 1, 1 << 64,
                    (1 << 63) - 1, 1 << 63, (1 << 63) + 1} |
                   {10 ** k for k in range(29)} | {10 ** k - 1 for k in range(1, 29)} |
                   {5 * 10 ** k for k in range(28)} | {25 * 10 ** k for k in range(27)})


def rand_mag(rng):
    r = rng.random()
    if r < 0.05:
        return 0
    if r < 0.25:
        return rng.choice(EDGE_MAGS)
    if r < 0.30:
        return MAX - rng.randint(0, 10 ** rng.randint(0, 12))
    if r < 0.40:
        m = rng.randint(1, 999) * 10 ** rng.randint(0, 26)
        return m if m <= MAX else rng.randint(1, 999)
    bits = rng.randint(1, 96)
    return rng.getrandbits(bits) | (1 << (bits - 1))


def rand_scale(rng):
    r = rng.random()
    if r < 0.15:
        return 0
    if r < 0.25:
        return MAX_SCALE
    if r < 0.55:
        return rng.randint(0, 4)
    return rng.randint(0, MAX_SCALE)


def rand_value(rng):
    mag = rand_mag(rng)
    return (rng.random() < 0.5, rand_scale(rng), mag)


def enc(v):
    return f"{int(v[0])}:{v[1]}:{v[2]}"


def out(v):
    return 'none' if v is None else sql_text(v)


def hex_text(s):
    return s.encode('utf-8').hex()


def hex_float(x):
    return struct.pack('>d', x).hex()


SPACES = [' ', '\t', '\n', '\u00a0', '\u3000', '\u2009', '\u200b', '\x1c', '\u180e']


def rand_text(rng):
    v = rand_value(rng)
    s = sql_text(v)
    r = rng.random()
    if r < 0.08:
        return rng.choice(['', ' ', 'abc', '.', '-', '+', '1.2.3', '_1', '1 000', '--1', '1e',
                           'e5', '1e5.0', '1e_5', '1_e5', '+.5', '5.', '1_000', '-0.00', '._5',
                           '1__2', '0x10', '1e+', '1E-0', '.e1', '1.e1', '١٢', '1e3e2',
                           '0.5e29', '1e29', '1e-29', '2e28', '1e-28', '-0e5', '7.9e28', '8e28'])
    if r < 0.25:
        # Fraction digits beyond what the type holds.
        s = s + ('' if '.' in s else '.') + ''.join(rng.choice('0123456789')
                                                  for _ in range(rng.randint(1, 35)))
    elif r < 0.35:
        s = '0.' + '0' * rng.randint(20, 30) + ''.join(rng.choice('0123456789')
                                                       for _ in range(rng.randint(1, 5)))
    elif r < 0.45:
        # Around the 96-bit boundary.
        m = MAX + rng.randint(-3, 3)
        s = str(m)
        cut = rng.randint(0, 29)
        s = s[:len(s) - cut] + '.' + s[len(s) - cut:] + ''.join(
            rng.choice('0123456789') for _ in range(rng.randint(0, 3)))
    if rng.random() < 0.25:
        # Scientific notation.
        mant = s if rng.random() < 0.7 else sql_text(rand_value(rng))
        exp = rng.choice(['', '+', '-']) + str(rng.choice([rng.randint(0, 30),
                                                           rng.randint(0, 5)]))
        s = mant + rng.choice('eE') + exp
    if rng.random() < 0.1:
        # Digit separators after the first digit.
        first = next((i for i, c in enumerate(s) if c.isdigit()), None)
        if first is not None:
            pos = rng.randint(first + 1, len(s))
            s = s[:pos] + '_' + s[pos:]
    if rng.random() < 0.1 and not s.startswith(('-', '+')):
        s = '+' + s
    if rng.random() < 0.2:
        s = rng.choice(SPACES) + s + rng.choice(SPACES)
    return s


def rand_float(rng):
    r = rng.random()
    if r < 0.1:
        return rng.choice([float('nan'), float('inf'), float('-inf'), 0.0, -0.0, 0.1, 1e30,
                           1e-30, 5e-29, 4.9e-29, 1e-28, 7.9e28, 7.93e28, 1e20, 1e-7, 2.0 ** 70,
                           9007199254740993.0, 1.7976931348623157e308, 5e-324])
    if r < 0.4:
        x = float(dec(rand_value(rng)))
    else:
        x = rng.uniform(1, 10) * 10.0 ** rng.randint(-32, 31)
    return -x if rng.random() < 0.5 else x


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--count', type=int, default=2000)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    lines = []

    def case(*fields):
        lines.append('\t'.join(str(f) for f in fields))

    n = args.count
    for _ in range(n):
        t = rand_text(rng)
        case('parse', hex_text(t), out(parse(t)))
    for _ in range(n):
        a, b = rand_value(rng), rand_value(rng)
        if rng.random() < 0.3:
            b = (rng.random() < 0.5, b[1], a[2])  # equal magnitudes, often cancelling
        case('add', enc(a), enc(b), out(add(a, b)))
        case('sub', enc(a), enc(b), out(add(a, b, sub=True)))
        case('mul', enc(a), enc(b), out(mul(a, b)))
        case('div', enc(a), enc(b), out(div(a, b)))
        case('rem', enc(a), enc(b), out(rem(a, b)))
        case('cmp', enc(a), enc(b), {-1: 'lt', 0: 'eq', 1: 'gt'}[
            (dec(a) > dec(b)) - (dec(a) < dec(b))])
    for _ in range(n):
        a = rand_value(rng)
        p = rng.choice([rng.randint(0, 30), rng.randint(0, 3)])
        s = rng.choice([rng.randint(-30, 30), rng.randint(-3, 3)])
        case('canonical', enc(a), sql_text(strip(a[0], a[1], a[2])))
        case('trunc', enc(a), out(integral(a, decimal.ROUND_DOWN) if a[1] else a))
        case('ceil', enc(a), out(integral(a, decimal.ROUND_CEILING)))
        case('floor', enc(a), out(integral(a, decimal.ROUND_FLOOR)))
        case('round_dp', enc(a), p, out(round_dp(a, p)))
        case('round_to_scale', enc(a), s, out(round_to_scale(a, s)))
        case('trunc_to_scale', enc(a), s, out(trunc_to_scale(a, s)))
        case('fits_precision', enc(a), p, s, 'true' if fits_precision(a, p, s) else 'false')
        i = int(dec(a))
        case('to_i64_trunc', enc(a), i if -2 ** 63 <= i < 2 ** 63 else 'none')
        case('to_f64', enc(a), hex_float(float(dec(a))))
    for _ in range(n):
        x = rand_float(rng)
        case('from_f64_lossy', hex_float(x), out(from_f64_lossy(x)))
    print('\n'.join(lines))
    print(f'end {len(lines)}')


if __name__ == '__main__':
    main()

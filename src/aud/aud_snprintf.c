/* The bounded formatter.
 *
 * It walks the format itself and formats one conversion at a time with the C
 * library, so that the length modifiers of other platforms ("I64", "I32",
 * "I", "w" and the wide "S") mean the same here, and so that "%n" (which
 * would write through an argument) is never honoured: it is copied as text
 * and its pointer passed over. An unknown conversion is copied as text. Each
 * piece is formatted into a scratch area and, when it does not fit, again
 * into a heap buffer of twice the size, doubling until it fits. */
#include "aud/aud_log.h"

#include <limits.h>
#include <stdbool.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define SCRATCH_SIZE 2052

typedef enum arg_kind
{
	ARG_INT,
	ARG_LONG,
	ARG_LLONG,
	ARG_SIZE,
	ARG_UINT,
	ARG_ULONG,
	ARG_ULLONG,
	ARG_USIZE,
	ARG_DOUBLE,
	ARG_LDOUBLE,
	ARG_WINT,
	ARG_PTR
} arg_kind;

typedef struct piece
{
	char piece_format[48]; /* "%" + flags + width + "." + precision + length + conversion */
	arg_kind kind;
	int stars; /* number of '*' arguments before the value: 0..2 */
	int star[2];
	union
	{
		int i;
		long l;
		long long ll;
		size_t z;
		unsigned int u;
		unsigned long ul;
		unsigned long long ull;
		double d;
		long double ld;
		wint_t wc;
		const void *p;
	} v;
} piece;

#define CALL_STARS(buf, size, pc, value)                                                           \
	((pc)->stars == 0          ? snprintf((buf), (size), (pc)->piece_format, value)                \
			: (pc)->stars == 1 ? snprintf((buf), (size), (pc)->piece_format, (pc)->star[0], value) \
							   : snprintf((buf), (size), (pc)->piece_format, (pc)->star[0], (pc)->star[1], value))

static int format_piece(char *buf, size_t size, const piece *pc)
{
	switch (pc->kind)
	{
	case ARG_INT: return CALL_STARS(buf, size, pc, pc->v.i);
	case ARG_LONG: return CALL_STARS(buf, size, pc, pc->v.l);
	case ARG_LLONG: return CALL_STARS(buf, size, pc, pc->v.ll);
	case ARG_SIZE: return CALL_STARS(buf, size, pc, pc->v.z);
	case ARG_UINT: return CALL_STARS(buf, size, pc, pc->v.u);
	case ARG_ULONG: return CALL_STARS(buf, size, pc, pc->v.ul);
	case ARG_ULLONG: return CALL_STARS(buf, size, pc, pc->v.ull);
	case ARG_USIZE: return CALL_STARS(buf, size, pc, pc->v.z);
	case ARG_DOUBLE: return CALL_STARS(buf, size, pc, pc->v.d);
	case ARG_LDOUBLE: return CALL_STARS(buf, size, pc, pc->v.ld);
	case ARG_WINT: return CALL_STARS(buf, size, pc, pc->v.wc);
	case ARG_PTR: return CALL_STARS(buf, size, pc, pc->v.p);
	}
	return -1;
}

typedef struct out_buf
{
	char *buf;
	size_t size;
	size_t total;
	int failed;
} out_buf;

static void emit(out_buf *o, const char *s, size_t n)
{
	if (o->buf && o->size > 0 && o->total < o->size - 1)
	{
		size_t room = o->size - 1 - o->total;
		memcpy(o->buf + o->total, s, n < room ? n : room);
	}
	if (n > (size_t)INT_MAX - o->total)
	{
		o->failed = 1;
		return;
	}
	o->total += n;
}

static void emit_piece(out_buf *o, const piece *pc)
{
	char scratch[SCRATCH_SIZE];
	int n = format_piece(scratch, sizeof scratch, pc);
	if (n < 0)
	{
		o->failed = 1;
		return;
	}
	if ((size_t)n < sizeof scratch)
	{
		emit(o, scratch, (size_t)n);
		return;
	}
	size_t heap_size = sizeof scratch * 2;
	while (heap_size <= (size_t)n)
	{
		heap_size *= 2;
	}
	char *heap = malloc(heap_size);
	if (!heap)
	{
		o->failed = 1;
		return;
	}
	n = format_piece(heap, heap_size, pc);
	if (n < 0)
	{
		o->failed = 1;
	}
	else
	{
		emit(o, heap, (size_t)n);
	}
	free(heap);
}

/* Reads a field width or precision at f: "*" takes the next int argument
 * into pc's star list and writes "*" to out; otherwise the run of decimal
 * digits, however long, is read as a number and written to out in decimal
 * without leading zeros (nothing when there are no digits, "0" for zeros
 * only). A number above INT_MAX sets *overflow: the C library refuses such
 * a field. out holds at least 12 bytes. Returns the first character after
 * the field. */
static const char *read_count(const char *f, piece *pc, va_list *ap, char *out, bool *overflow)
{
	if (*f == '*')
	{
		pc->star[pc->stars++] = va_arg(*ap, int);
		strcpy(out, "*");
		return f + 1;
	}
	out[0] = '\0';
	if (*f < '0' || *f > '9')
	{
		return f;
	}
	long long value = 0;
	for (; *f >= '0' && *f <= '9'; f++)
	{
		if (value <= INT_MAX)
		{
			value = value * 10 + (*f - '0');
		}
	}
	if (value > INT_MAX)
	{
		*overflow = true;
		value = 0;
	}
	snprintf(out, 12, "%lld", value);
	return f;
}

static int is_escape_char(char c)
{
	return c != '\0' && strchr("\"'?\\abfnrtv", c) != NULL;
}

/* Translates the length modifier text into the C library's; returns 0 for a
 * modifier this formatter does not know. */
static int normalise_length(const char *len, char *out)
{
	static const struct
	{
		const char *in;
		const char *out;
	} k_map[] = {
		{"", ""},
		{"h", "h"},
		{"hh", "hh"},
		{"l", "l"},
		{"ll", "ll"},
		{"I64", "ll"},
		{"I32", ""},
		{"I", "z"},
		{"w", "l"},
		{"z", "z"},
		{"j", "j"},
		{"t", "t"},
		{"L", "L"},
	};
	size_t i;
	for (i = 0; i < sizeof k_map / sizeof k_map[0]; i++)
	{
		if (strcmp(len, k_map[i].in) == 0)
		{
			strcpy(out, k_map[i].out);
			return 1;
		}
	}
	return 0;
}

/* Keeps only the length modifiers that mean something for the conversion,
 * so that the C library never sees a combination it leaves undefined. */
static void fit_length(char conv, char *len)
{
	switch (conv)
	{
	case 'd':
	case 'i':
	case 'u':
	case 'o':
	case 'x':
	case 'X':
		if (strcmp(len, "L") == 0)
		{
			strcpy(len, "ll");
		}
		return;
	case 'e':
	case 'E':
	case 'f':
	case 'F':
	case 'g':
	case 'G':
		if (strcmp(len, "L") != 0)
		{
			len[0] = '\0';
		}
		return;
	case 'c':
	case 's':
		if (strcmp(len, "l") != 0)
		{
			len[0] = '\0';
		}
		return;
	default: len[0] = '\0'; return;
	}
}

/* A wide character argument. Where wint_t is narrower than int (Windows), it
 * arrives promoted to int, and reading it as wint_t would be undefined (GCC
 * makes that a trap). */
static wint_t next_wint(va_list *ap)
{
#if WINT_MAX < INT_MAX
	return (wint_t)va_arg(*ap, int);
#else
	return va_arg(*ap, wint_t);
#endif
}

/* The length classes of an integer conversion's modifier ("j" and "t" read
 * as their same-sized kin). */
typedef struct int_length
{
	int is_l, is_ll, is_z;
} int_length;

static void fetch_signed(piece *pc, int_length n, va_list *ap)
{
	if (n.is_ll)
	{
		pc->kind = ARG_LLONG;
		pc->v.ll = va_arg(*ap, long long);
	}
	else if (n.is_l)
	{
		pc->kind = ARG_LONG;
		pc->v.l = va_arg(*ap, long);
	}
	else if (n.is_z)
	{
		pc->kind = ARG_SIZE;
		pc->v.z = va_arg(*ap, size_t);
	}
	else
	{
		pc->kind = ARG_INT;
		pc->v.i = va_arg(*ap, int);
	}
}

static void fetch_unsigned(piece *pc, int_length n, va_list *ap)
{
	if (n.is_ll)
	{
		pc->kind = ARG_ULLONG;
		pc->v.ull = va_arg(*ap, unsigned long long);
	}
	else if (n.is_l)
	{
		pc->kind = ARG_ULONG;
		pc->v.ul = va_arg(*ap, unsigned long);
	}
	else if (n.is_z)
	{
		pc->kind = ARG_USIZE;
		pc->v.z = va_arg(*ap, size_t);
	}
	else
	{
		pc->kind = ARG_UINT;
		pc->v.u = va_arg(*ap, unsigned int);
	}
}

static void fetch_character(piece *pc, int_length n, va_list *ap)
{
	if (n.is_l)
	{
		pc->kind = ARG_WINT;
		pc->v.wc = next_wint(ap);
	}
	else
	{
		pc->kind = ARG_INT;
		pc->v.i = va_arg(*ap, int);
	}
}

/* Fetches the value of one conversion; 0 when the conversion is not one this
 * formatter handles (the text is then copied as it stands). */
static int fetch_value(piece *pc, const char *len, char conv, va_list *ap)
{
	int_length n = {strcmp(len, "l") == 0, strcmp(len, "ll") == 0 || strcmp(len, "j") == 0,
		strcmp(len, "z") == 0 || strcmp(len, "t") == 0};
	switch (conv)
	{
	case 'd':
	case 'i': fetch_signed(pc, n, ap); return 1;
	case 'u':
	case 'o':
	case 'x':
	case 'X': fetch_unsigned(pc, n, ap); return 1;
	case 'e':
	case 'E':
	case 'f':
	case 'F':
	case 'g':
	case 'G':
		if (strcmp(len, "L") == 0)
		{
			pc->kind = ARG_LDOUBLE;
			pc->v.ld = va_arg(*ap, long double);
		}
		else
		{
			pc->kind = ARG_DOUBLE;
			pc->v.d = va_arg(*ap, double);
		}
		return 1;
	case 'c': fetch_character(pc, n, ap); return 1;
	case 's':
	case 'p':
		pc->kind = ARG_PTR;
		pc->v.p = va_arg(*ap, const void *);
		return 1;
	default: return 0;
	}
}

/* A conversion as written: %[flags][width][.precision][length]conv. */
typedef struct conversion
{
	char flags[6]; /* each flag once */
	char width[12];
	char prec[12];
	int has_prec;
	bool overflow; /* a width or precision above INT_MAX */
	char len[4];
	char conv; /* '\0' when the format ends first */
} conversion;

/* Reads a conversion after its '%' (the '*' arguments into pc); returns
 * where its conversion character stands. Flags may repeat and numbers may
 * have any number of digits, as in the C library; the piece handed to it
 * carries each flag once and each number in its shortest form. */
static const char *read_conversion(const char *f, piece *pc, va_list *ap, conversion *c)
{
	size_t n = 0;
	for (; *f && strchr("-+0 #", *f); f++)
	{
		if (!memchr(c->flags, *f, n))
		{
			c->flags[n++] = *f;
		}
	}
	c->flags[n] = '\0';
	f = read_count(f, pc, ap, c->width, &c->overflow);
	if (*f == '.')
	{
		c->has_prec = 1;
		f = read_count(f + 1, pc, ap, c->prec, &c->overflow);
	}
	for (n = 0; *f && strchr("2346hIlwzjtL", *f) && n < 3; f++)
	{
		c->len[n++] = *f;
	}
	c->len[n] = '\0';
	c->conv = *f;
	return f;
}

/* Formats the conversion at f (its '%'); returns what follows it. One this
 * formatter does not handle is copied as text. */
static const char *format_conversion(out_buf *o, const char *f, va_list *ap)
{
	const char *start = f;
	piece pc;
	conversion c;
	char norm_len[4];
	memset(&pc, 0, sizeof pc);
	memset(&c, 0, sizeof c);
	f = read_conversion(f + 1, &pc, ap, &c);
	if (c.conv == '\0')
	{
		emit(o, start, (size_t)(f - start));
		return f;
	}
	f++;
	if (c.conv == 'S')
	{
		/* A wide string whatever the modifier says. */
		strcpy(c.len, "w");
		c.conv = 's';
	}
	bool known = normalise_length(c.len, norm_len);
	if (known)
	{
		fit_length(c.conv, norm_len);
	}
	if (known && c.conv == 'n')
	{
		/* Never written through; its pointer is passed over so that the
		 * conversions after it take their own arguments. */
		(void)va_arg(*ap, void *);
	}
	if (!known || !fetch_value(&pc, norm_len, c.conv, ap))
	{
		emit(o, start, (size_t)(f - start));
		return f;
	}
	if (c.overflow)
	{
		/* The C library fails the whole call on a width or precision above
		 * INT_MAX. */
		o->failed = 1;
		return f;
	}
	snprintf(pc.piece_format, sizeof pc.piece_format, "%%%s%s%s%s%s%c", c.flags, c.width, c.has_prec ? "." : "", c.prec,
		norm_len, c.conv);
	emit_piece(o, &pc);
	return f;
}

/* Copies the text up to the next conversion or escape; returns its end. */
static const char *emit_text(out_buf *o, const char *f)
{
	const char *start = f;
	while (*f && *f != '%' && !(*f == '\\' && is_escape_char(f[1])))
	{
		f++;
	}
	emit(o, start, (size_t)(f - start));
	return f;
}

int aud_vsnprintf(char *buf, size_t size, const char *format, va_list args)
{
	out_buf o = {buf, size, 0, 0};
	va_list ap;
	const char *f = format;

	if (!format)
	{
		return -1;
	}
	va_copy(ap, args);
	while (*f && !o.failed)
	{
		if (*f == '\\' && is_escape_char(f[1]))
		{
			emit(&o, f, 2);
			f += 2;
		}
		else if (*f != '%')
		{
			f = emit_text(&o, f);
		}
		else if (f[1] == '%')
		{
			emit(&o, "%", 1);
			f += 2;
		}
		else
		{
			f = format_conversion(&o, f, &ap);
		}
	}
	va_end(ap);

	if (o.buf && o.size > 0)
	{
		o.buf[o.total < o.size ? o.total : o.size - 1] = '\0';
	}
	return o.failed ? -1 : (int)o.total;
}

int aud_snprintf(char *buf, size_t size, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	int n = aud_vsnprintf(buf, size, format, args);
	va_end(args);
	return n;
}

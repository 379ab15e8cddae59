/* The stack's logger. */
#include "aud/aud_log.h"
#include "aud/aud_log_platform.h"
#include "aud/aud_time.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Per-logger state. The levels, the gate, the ident and the stream pointers all start at zero from
   calloc in aud_logger_new. */
struct aud_logger
{
	char ident[AUD_LOG_IDENT_MAX + 1];
	/* A message is formatted only when its level is at most this value. Each destination's own
	   level is then checked against the same message. */
	aud_log_level gate;
	aud_log_level level[AUD_LOG_DEST_COUNT];
	bool timestamp[AUD_LOG_DEST_COUNT];
	/* Every call formats into this same buffer, so each message overwrites the text of the one
	   before. */
	char *buffer; /* AUD_LOG_BUFFER_SIZE bytes, made on the first message */
	/* NULL here and in err means stdout and stderr are picked when each message is written. */
	FILE *out;
	FILE *err;
	aud_log_debug_sink sink;
	void *sink_context;
};

static const char *const k_level_names[] = {
	"None", "Critical", "Error", "Warning", "Notice", "Info", "Debug", "Verbose"};

const char *aud_log_level_name(aud_log_level level)
{
	/* The level is unsigned, so any value past the table's eight names, such as 8, gives "Undef". */
	return level < sizeof k_level_names / sizeof k_level_names[0] ? k_level_names[level] : "Undef";
}

aud_error aud_logger_new(aud_logger **out)
{
	if (!out)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	aud_logger *l = calloc(1, sizeof *l);
	if (!l)
	{
		return AUD_ERR_NOMEMORY;
	}
	l->timestamp[AUD_LOG_DEST_STDOUT] = true;
	l->timestamp[AUD_LOG_DEST_STDERR] = true;
	l->sink = aud_log_platform_debug_output;
	*out = l;
	return AUD_SUCCESS;
}

void aud_logger_delete(aud_logger *logger)
{
	if (logger)
	{
		free(logger->buffer);
		free(logger);
	}
}

aud_error aud_logger_set_ident(aud_logger *logger, const char *ident)
{
	if (!logger)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	size_t n = ident ? strlen(ident) : 0;
	/* The ident array holds AUD_LOG_IDENT_MAX plus one bytes, so the terminator still fits after
	   the cut. */
	if (n > AUD_LOG_IDENT_MAX)
	{
		n = AUD_LOG_IDENT_MAX;
	}
	if (n)
	{
		memcpy(logger->ident, ident, n);
	}
	logger->ident[n] = '\0';
	return AUD_SUCCESS;
}

const char *aud_logger_get_ident(const aud_logger *logger)
{
	return logger ? logger->ident : NULL;
}

aud_error aud_logger_set_gate_level(aud_logger *logger, aud_log_level level)
{
	if (!logger)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	logger->gate = level;
	return AUD_SUCCESS;
}

aud_log_level aud_logger_get_gate_level(const aud_logger *logger)
{
	return logger ? logger->gate : AUD_LOG_NONE;
}

aud_error aud_logger_set_level(aud_logger *logger, aud_log_destination dest, aud_log_level level)
{
	if (!logger || (unsigned)dest >= AUD_LOG_DEST_COUNT)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	logger->level[dest] = level;
	return AUD_SUCCESS;
}

aud_log_level aud_logger_get_level(const aud_logger *logger, aud_log_destination dest)
{
	if (!logger || (unsigned)dest >= AUD_LOG_DEST_COUNT)
	{
		return AUD_LOG_NONE;
	}
	return logger->level[dest];
}

aud_error aud_logger_set_timestamp(aud_logger *logger, aud_log_destination dest, bool on)
{
	if (!logger || (unsigned)dest >= AUD_LOG_DEST_COUNT)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	logger->timestamp[dest] = on;
	return AUD_SUCCESS;
}

aud_error aud_logger_set_streams(aud_logger *logger, FILE *out, FILE *err)
{
	if (!logger)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	logger->out = out;
	logger->err = err;
	return AUD_SUCCESS;
}

aud_error aud_logger_set_debug_sink(aud_logger *logger, aud_log_debug_sink sink, void *context)
{
	if (!logger)
	{
		return AUD_ERR_INVALIDPARAMETER;
	}
	logger->sink = sink ? sink : aud_log_platform_debug_output;
	/* When the default sink is restored, a context passed with a NULL sink is dropped. */
	logger->sink_context = sink ? context : NULL;
	return AUD_SUCCESS;
}

/* Month, day and time of the local time, as "Dec  1 09:05:03". */
static void make_timestamp(char out[16])
{
	int64_t now = 0;
	aud_time_wall_clock(&now);
	/* The wall clock is in microseconds; ctime needs whole seconds. */
	time_t secs = (time_t)(now / AUD_USEC_PER_SEC);
	const char *c = ctime(&secs);
	/* ctime's text is "Www Mmm dd hh:mm:ss yyyy". Offsets 4 to 18 hold "Mmm dd hh:mm:ss". On
	   failure, 15 spaces keep the line's columns the same width. */
	if (!c || strlen(c) < 19)
	{
		memset(out, ' ', 15);
		out[15] = '\0';
		return;
	}
	memcpy(out, c + 4, 15);
	out[15] = '\0';
	/* A leading zero in the day becomes a space, so "Dec 01" turns into "Dec  1". */
	if (out[4] == '0')
	{
		out[4] = ' ';
	}
}

static void write_stream(FILE *f, const char *stamp, const char *name, const char *msg, size_t len)
{
	if (!f)
	{
		return;
	}
	if (stamp)
	{
		fprintf(f, "%s ", stamp);
	}
	fprintf(f, "%s %s", name, msg);
	/* A newline is added only when the message lacks one, so formats that end in "\n" aren't
	   doubled. */
	if (len == 0 || msg[len - 1] != '\n')
	{
		fputc('\n', f);
	}
	fflush(f);
}

void aud_vlog(aud_logger *logger, aud_log_level level, const char *format, va_list args)
{
	if (!logger || level > logger->gate)
	{
		return;
	}
	if (!logger->buffer)
	{
		logger->buffer = malloc(AUD_LOG_BUFFER_SIZE);
		if (!logger->buffer)
		{
			return;
		}
	}
	int n = aud_vsnprintf(logger->buffer, AUD_LOG_BUFFER_SIZE, format, args);
	/* An empty message, or a formatting failure, writes nothing to any destination. */
	if (n <= 0)
	{
		return;
	}
	/* n is the length the whole text needs and can exceed the buffer. With n = 20000, len becomes
	   16383, the count actually stored. */
	size_t len = (size_t)n < AUD_LOG_BUFFER_SIZE - 1 ? (size_t)n : AUD_LOG_BUFFER_SIZE - 1;
	const char *name = aud_log_level_name(level);

	char stamp[16];
	bool any_stamp = false;
	/* The timestamp is made at most once per message, so every destination that shows one shows
	   the same time. */
	for (int d = 0; d < AUD_LOG_DEST_COUNT; d++)
	{
		any_stamp = any_stamp || logger->timestamp[d];
	}
	if (any_stamp)
	{
		make_timestamp(stamp);
	}

	if (level <= logger->level[AUD_LOG_DEST_STDOUT])
	{
		write_stream(logger->out ? logger->out : stdout, logger->timestamp[AUD_LOG_DEST_STDOUT] ? stamp : NULL, name,
			logger->buffer, len);
	}
	if (level <= logger->level[AUD_LOG_DEST_STDERR])
	{
		write_stream(logger->err ? logger->err : stderr, logger->timestamp[AUD_LOG_DEST_STDERR] ? stamp : NULL, name,
			logger->buffer, len);
	}
	if (level <= logger->level[AUD_LOG_DEST_DEBUG] && logger->sink)
	{
		/* Room for the ident, two colons, the level name, the message and the terminator. With
		   ident "app", name "Debug" and a 5-byte message, that is 3+5+5+3 = 16 bytes, for 15
		   characters plus NUL. */
		size_t size = len + strlen(logger->ident) + strlen(name) + 3;
		char *text = malloc(size);
		if (text)
		{
			if (logger->ident[0])
			{
				snprintf(text, size, "%s:%s:%s", logger->ident, name, logger->buffer);
			}
			else
			{
				snprintf(text, size, "%s:%s", name, logger->buffer);
			}
			/* The sink gets no timestamp, and the text is freed as soon as the sink returns. */
			logger->sink(logger->sink_context, text);
			free(text);
		}
	}
}

void aud_log(aud_logger *logger, aud_log_level level, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	aud_vlog(logger, level, format, args);
	va_end(args);
}

/* Extended procedures that drive every call of srv.h, for the loader's tests. Written in
 * C so that the header is proven usable from C. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "ods/srv.h"

#define EXPORT __attribute__((visibility("default")))

/* One row per parameter: what srv_paraminfo and srv_paramstatus report, and the raw
 * bytes of the value (NULL for a NULL value). */
EXPORT SRVRETCODE xp_params(SRV_PROC *srvproc) {
  DBINT ordinal = 0, type = 0, max_len = 0, actual_len = 0, status = 0;
  BYTE is_null = 0;
  static BYTE data[100000];
  int count = srv_rpcparams(srvproc);
  srv_describe(srvproc, 1, "ordinal", SRV_NULLTERM, SRVINT4, 4, SRVINT4, 4, &ordinal);
  srv_describe(srvproc, 2, "type", SRV_NULLTERM, SRVINT4, 4, SRVINT4, 4, &type);
  srv_describe(srvproc, 3, "max_len", SRV_NULLTERM, SRVINT4, 4, SRVINT4, 4, &max_len);
  srv_describe(srvproc, 4, "actual_len", SRV_NULLTERM, SRVINT4, 4, SRVINT4, 4, &actual_len);
  srv_describe(srvproc, 5, "is_null", SRV_NULLTERM, SRVBIT, 1, SRVBIT, 1, &is_null);
  srv_describe(srvproc, 6, "status", SRV_NULLTERM, SRVINT4, 4, SRVINT4, 4, &status);
  srv_describe(srvproc, 7, "data", SRV_NULLTERM, SRVBIGVARBINARY, sizeof data, SRVBIGVARBINARY, 0, data);
  for (int n = 1; n <= count; ++n) {
    BYTE t = 0;
    ULONG maxl = 0, actual = 0;
    BOOL null_flag = FALSE;
    if (srv_paraminfo(srvproc, n, &t, &maxl, &actual, NULL, &null_flag) != SUCCEED) return XP_ERROR;
    if (actual > sizeof data) return XP_ERROR;
    if (srv_paraminfo(srvproc, n, &t, &maxl, &actual, data, &null_flag) != SUCCEED) return XP_ERROR;
    ordinal = n;
    type = t;
    max_len = (DBINT)maxl;
    actual_len = (DBINT)actual;
    is_null = null_flag ? 1 : 0;
    status = srv_paramstatus(srvproc, n);
    srv_setcoldata(srvproc, 7, data);
    srv_setcollen(srvproc, 7, null_flag ? 0 : (int)actual);
    if (srv_sendrow(srvproc) != SUCCEED) return XP_ERROR;
  }
  srv_senddone(srvproc, SRV_DONE_MORE | SRV_DONE_COUNT, 0, count < 0 ? 0 : count);
  return XP_NOERROR;
}

/* The shape of a command procedure: text in parameter 1, a ReturnCode/ReturnInfo row,
 * code and text in output parameters 2 and 3, an informational message. */
EXPORT SRVRETCODE xp_command(SRV_PROC *srvproc) {
  static char info[8000];
  BYTE type;
  ULONG max_len, actual;
  BOOL is_null;
  char command[8001];
  int instance_len = 0;
  DBINT code = 7;
  int count = srv_rpcparams(srvproc);
  if (count <= 0) return XP_NOERROR;
  if (srv_paraminfo(srvproc, 1, &type, &max_len, &actual, NULL, &is_null) != SUCCEED) return XP_ERROR;
  if (actual > 8000) actual = 8000;
  if (is_null) actual = 0;
  else if (srv_paraminfo(srvproc, 1, &type, &max_len, &actual, (BYTE *)command, &is_null) != SUCCEED)
    return XP_ERROR;
  command[actual] = 0;
  const char *instance = (const char *)srv_sfield(srvproc, SRV_SERVERNAME, &instance_len);
  int len = snprintf(info, sizeof info, "%.*s|%s", instance_len, instance ? instance : "", command);
  srv_describe(srvproc, 1, "ReturnCode", SRV_NULLTERM, SRVINT4, 0, SRVINT4, 4, &code);
  srv_describe(srvproc, 2, "ReturnInfo", SRV_NULLTERM, SRVBIGVARCHAR, 8000, SRVBIGVARCHAR, len, info);
  srv_sendrow(srvproc);
  if (count >= 2 && (srv_paramstatus(srvproc, 2) & SRV_PARAMRETURN))
    srv_paramsetoutput(srvproc, 2, (BYTE *)&code, 4, FALSE);
  if (count >= 3 && (srv_paramstatus(srvproc, 3) & SRV_PARAMRETURN))
    srv_paramsetoutput(srvproc, 3, (BYTE *)info, (ULONG)len, FALSE);
  srv_sendmsg(srvproc, SRV_MSG_INFO, 0, 0, 1, NULL, 0, 0, "command done", SRV_NULLTERM);
  srv_senddone(srvproc, SRV_DONE_MORE | SRV_DONE_COUNT, 0, 1);
  return XP_NOERROR;
}

/* An error message and an error done, as a failing procedure reports. */
EXPORT SRVRETCODE xp_fail(SRV_PROC *srvproc) {
  srv_sendmsg(srvproc, SRV_MSG_ERROR, 20003, 16, 1, NULL, 0, 1, "it failed here", 8);
  srv_senddone(srvproc, SRV_DONE_MORE | SRV_DONE_ERROR, 0, 0);
  return XP_ERROR;
}

/* Columns converted from their source type, a zero-terminated text, a text longer than
 * its column, and rows left without srv_senddone. */
EXPORT SRVRETCODE xp_shapes(SRV_PROC *srvproc) {
  DBINT number = 42;
  char digits[] = "1234";
  char text[] = "zero-terminated";
  char longer[] = "abcdefghij";
  DBDATETIME when = {36524, 300 * 3600 + 150}; /* 2000-01-01 01:00:00.500 */
  srv_describe(srvproc, 1, "as_text", SRV_NULLTERM, SRVBIGVARCHAR, 20, SRVINT4, 4, &number);
  srv_describe(srvproc, 2, "as_int", SRV_NULLTERM, SRVINT4, 4, SRVCHAR, 4, digits);
  srv_describe(srvproc, 3, "nullterm", SRV_NULLTERM, SRVBIGVARCHAR, 50, SRVCHAR, SRV_NULLTERM, text);
  srv_describe(srvproc, 4, "cut", SRV_NULLTERM, SRVBIGVARCHAR, 4, SRVCHAR, 10, longer);
  srv_describe(srvproc, 5, "when", SRV_NULLTERM, SRVDATETIME, 8, SRVDATETIME, 8, &when);
  srv_describe(srvproc, 6, "maybe", SRV_NULLTERM, SRVINTN, 4, SRVINT4, 4, &number);
  srv_sendrow(srvproc);
  srv_setcollen(srvproc, 6, 0);
  if (srv_setcollen(srvproc, 2, 0) != FAIL) return XP_ERROR; /* int4 allows no NULL */
  srv_sendrow(srvproc);
  return XP_NOERROR;
}

/* Waits until a second call of it is running too (or 10 seconds pass): returns 0 when
 * both met, 1 when the other never came. */
static volatile int arrived;
EXPORT SRVRETCODE xp_rendezvous(SRV_PROC *srvproc) {
  (void)srvproc;
  __atomic_add_fetch(&arrived, 1, __ATOMIC_SEQ_CST);
  for (int i = 0; i < 1000; ++i) {
    if (__atomic_load_n(&arrived, __ATOMIC_SEQ_CST) >= 2) return XP_NOERROR;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  return XP_ERROR;
}

/* How many calls of xp_rendezvous have come (as its status), so that a caller knows when
 * one is inside. */
EXPORT SRVRETCODE xp_arrived(SRV_PROC *srvproc) {
  (void)srvproc;
  return __atomic_load_n(&arrived, __ATOMIC_SEQ_CST);
}

/* Waits until the call is told to stop (srv_got_attention), then says so: returns 0 when
 * it was told, 1 when 10 seconds passed without. */
EXPORT SRVRETCODE xp_until_attention(SRV_PROC *srvproc) {
  for (int i = 0; i < 1000; ++i) {
    if (srv_got_attention(srvproc)) {
      srv_sendmsg(srvproc, SRV_MSG_INFO, 0, 0, 1, NULL, 0, 1, "stopped", SRV_NULLTERM);
      return XP_NOERROR;
    }
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  return XP_ERROR;
}

/* xp_until_attention that counts its calls first, so that a caller knows when one is
 * inside (xp_entered returns the count as its status). */
static volatile int entered;
EXPORT SRVRETCODE xp_enter_until_attention(SRV_PROC *srvproc) {
  __atomic_add_fetch(&entered, 1, __ATOMIC_SEQ_CST);
  return xp_until_attention(srvproc);
}
EXPORT SRVRETCODE xp_entered(SRV_PROC *srvproc) {
  (void)srvproc;
  return __atomic_load_n(&entered, __ATOMIC_SEQ_CST);
}

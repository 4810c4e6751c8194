/* Open Data Services: the interface between SQL Server and an extended procedure. The
 * procedure (xproc/) calls these functions; the server process that loads it provides them
 * (in this tree the stand-in, standin/ods/).
 *
 * An extended procedure is a function `SRVRETCODE name(SRV_PROC *srvproc)` exported by
 * a shared library under the name it is registered with. The server calls it on the
 * thread of the session that runs the procedure; every call below must be made on that
 * thread, with the SRV_PROC it was given, and only until the function returns. Several
 * procedures may run at once in different sessions, each with its own SRV_PROC.
 *
 * Parameters are numbered from 1. Text travels as the bytes the parameter holds: 8-bit
 * text as UTF-8, Unicode (SRVNCHAR, SRVNVARCHAR) as UTF-16 little-endian.
 */
#ifndef ODS_SRV_H
#define ODS_SRV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SRVAPI __attribute__((visibility("default")))
#else
#define SRVAPI
#endif

typedef uint8_t BYTE;
typedef int32_t BOOL;
typedef uint16_t USHORT;
typedef uint32_t ULONG;
typedef char DBCHAR;
typedef uint8_t DBTINYINT;
typedef int16_t DBSMALLINT;
typedef uint16_t DBUSMALLINT;
typedef int32_t DBINT;
typedef int SRVRETCODE;

typedef struct srv_proc SRV_PROC;

/* The entry point of an extended procedure. */
typedef SRVRETCODE (*SRV_XPROC)(SRV_PROC *srvproc);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define SUCCEED 1
#define FAIL 0

/* What an extended procedure returns. */
#define XP_NOERROR 0
#define XP_ERROR 1

/* A length meaning "up to the terminating zero byte". */
#define SRV_NULLTERM (-1)

/* Data types (the values of the TDS type bytes). */
#define SRVIMAGE 34
#define SRVTEXT 35
#define SRVVARBINARY 37
#define SRVINTN 38
#define SRVVARCHAR 39
#define SRVBINARY 45
#define SRVCHAR 47
#define SRVINT1 48
#define SRVBIT 50
#define SRVINT2 52
#define SRVDECIMAL 55
#define SRVINT4 56
#define SRVDATETIM4 58
#define SRVFLT4 59
#define SRVMONEY 60
#define SRVDATETIME 61
#define SRVFLT8 62
#define SRVNUMERIC 63
#define SRVNTEXT 99
#define SRVBITN 104
#define SRVDECIMALN 106
#define SRVNUMERICN 108
#define SRVFLTN 109
#define SRVMONEYN 110
#define SRVDATETIMN 111
#define SRVMONEY4 122
#define SRVINT8 127
#define SRVBIGVARBINARY 165
#define SRVBIGVARCHAR 167
#define SRVBIGBINARY 173
#define SRVBIGCHAR 175
#define SRVNVARCHAR 231
#define SRVNCHAR 239

/* datetime: days since 1 January 1900 and three-hundredths of a second since midnight. */
typedef struct {
  DBINT dtdays;
  ULONG dttime;
} DBDATETIME;

/* money: the value times 10000 as a 64-bit integer, high half first. */
typedef struct {
  DBINT mnyhigh;
  ULONG mnylow;
} DBMONEY;

/* numeric and decimal: sign 1 for positive, 0 for negative; val is the magnitude
 * (the value times 10^scale), least significant byte first. */
typedef struct {
  BYTE precision;
  BYTE scale;
  BYTE sign;
  BYTE val[16];
} DBNUMERIC;

/* srv_sendmsg message types. */
#define SRV_MSG_INFO 1
#define SRV_MSG_ERROR 2

/* srv_senddone status flags. */
#define SRV_DONE_FINAL 0x0000
#define SRV_DONE_MORE 0x0001
#define SRV_DONE_ERROR 0x0002
#define SRV_DONE_COUNT 0x0010

/* srv_paramstatus flag: the parameter was passed for output. */
#define SRV_PARAMRETURN 0x0001

/* srv_sfield fields: the name of the server's instance ("MSSQLSERVER" for the
 * default instance). */
#define SRV_SERVERNAME 0

/* srv_pfield fields, about the client connection that runs the call:
 * SRV_USER      the login name;
 * SRV_SYSADMIN  "1" when that login is a member of the sysadmin server role, else "0". */
#define SRV_USER 2
#define SRV_SYSADMIN 41

/* TRUE once the call is to stop: the client sent an attention (a cancel) or the job
 * step that runs the call was stopped. A procedure that runs for long asks now and then
 * and ends as soon as it can; whatever it sends afterwards is discarded. */
SRVAPI BOOL srv_got_attention(SRV_PROC *srvproc);

/* The number of parameters of the call; -1 when it has none. */
SRVAPI int srv_rpcparams(SRV_PROC *srvproc);

/* Type, maximal length, actual length and null flag of parameter n, and, when pbData
 * is not NULL, its *pcbActualLen bytes of data copied to pbData (the caller's buffer
 * must hold them). Any of the out pointers may be NULL. A zero actual length with
 * *pfNull FALSE is zero-length data. FAIL when there is no parameter n. */
SRVAPI int srv_paraminfo(SRV_PROC *srvproc, int n, BYTE *pbType, ULONG *pcbMaxLen,
                         ULONG *pcbActualLen, BYTE *pbData, BOOL *pfNull);

/* Status flags of parameter n (SRV_PARAMRETURN), or -1 when there is none. */
SRVAPI int srv_paramstatus(SRV_PROC *srvproc, int n);

/* Sets the value returned in output parameter n: cbLen bytes at pbData in the
 * parameter's own type (cbLen is ignored for fixed-length types). fNull sets NULL and
 * needs cbLen 0. FAIL when n is not an output parameter or cbLen does not fit. */
SRVAPI int srv_paramsetoutput(SRV_PROC *srvproc, int n, BYTE *pbData, ULONG cbLen,
                              BOOL fNull);

/* Describes the next column of the result set (columns are described in order; the
 * colnumber argument is not used). The row value is read from srcdata, srclen bytes of
 * srctype, at each srv_sendrow, and converted to desttype; destlen is the column's
 * maximal length for variable-length and nullable types. srcdata must stay valid until
 * srv_senddone or until srv_setcoldata replaces it. Returns the column's number (from
 * 1), or 0 on error. */
SRVAPI int srv_describe(SRV_PROC *srvproc, int colnumber, DBCHAR *column_name, int namelen,
                        DBINT desttype, DBINT destlen, DBINT srctype, DBINT srclen,
                        void *srcdata);

/* Points column `column` at new source data. */
SRVAPI int srv_setcoldata(SRV_PROC *srvproc, int column, void *data);

/* Sets the current data length of a variable-length or nullable column; 0 means NULL.
 * FAIL for a fixed-length column that does not allow NULL. */
SRVAPI int srv_setcollen(SRV_PROC *srvproc, int column, int len);

/* Sends one row made of the described columns' current data. */
SRVAPI int srv_sendrow(SRV_PROC *srvproc);

/* Ends the current result set (if any) with a completion status; count is the row
 * count when status has SRV_DONE_COUNT. info is reserved (0). */
SRVAPI int srv_senddone(SRV_PROC *srvproc, USHORT status, DBUSMALLINT info, DBINT count);

/* Sends an informational (severity 0 to 10) or error message. rpcname is not used;
 * msglen may be SRV_NULLTERM. */
SRVAPI int srv_sendmsg(SRV_PROC *srvproc, int msgtype, DBINT msgnum, DBTINYINT msgclass,
                       DBTINYINT state, DBCHAR *rpcname, int rpcnamelen, DBUSMALLINT linenum,
                       DBCHAR *message, int msglen);

/* Converts srclen bytes of srctype at src into desttype at dest (destlen bytes of
 * space; -1 for character or binary output means "enough", and character output is
 * then zero-terminated). A srclen of 0 converts NULL (nothing is written, 0 returned).
 * Character to binary reads hexadecimal digits; binary to character writes them.
 * Returns the length of the converted data, or -1 when the conversion is not possible
 * or does not fit. */
SRVAPI int srv_convert(SRV_PROC *srvproc, int srctype, void *src, DBINT srclen, int desttype,
                       void *dest, DBINT destlen);

/* A field of the server (SRV_SERVERNAME): zero-terminated text of *len bytes (the
 * terminator not counted), valid during the call. NULL, and *len 0, for an unknown
 * field. len may be NULL. */
SRVAPI void *srv_sfield(SRV_PROC *srvproc, int field, int *len);

/* A field of the client connection (SRV_USER, SRV_SYSADMIN): zero-terminated text of
 * *len bytes (the terminator not counted), valid during the call. NULL, and *len 0, for
 * an unknown field. len may be NULL. */
SRVAPI char *srv_pfield(SRV_PROC *srvproc, int field, int *len);

#ifdef __cplusplus
}
#endif

#endif /* ODS_SRV_H */

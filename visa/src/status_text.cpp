/*
 * Maps a ViStatus to a fixed text made of the code's name, a colon and a description, by a linear
 * search of a constant table. A code that is not in the table gives a null pointer, so a caller
 * must check the result before printing it.
 */
#include "status_text.h"

namespace visa {

const char* statusText(ViStatus status) {
  // Entry pairs one code with its text; it is local to this function, and nothing outside sees the
  // table.
  struct Entry {
    ViStatus status;
    const char* text;
  };
  // A static constexpr array of string literals: it is built before any call. The returned
  // pointers have static storage, stay valid for the whole program and must not be freed. The
  // table is not sorted by value; to add a code, add an entry anywhere in it.
  static constexpr Entry kTexts[] = {
      {VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
      {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR: The specified termination character was read."},
      {VI_SUCCESS_MAX_CNT,
       "VI_SUCCESS_MAX_CNT: The number of bytes read is equal to the input count; more data "
       "may be available."},
      {VI_SUCCESS_DEV_NPRESENT,
       "VI_SUCCESS_DEV_NPRESENT: Session opened successfully, but the device at the specified "
       "address is not responding."},
      {VI_WARN_NULL_OBJECT, "VI_WARN_NULL_OBJECT: The specified object reference is null."},
      {VI_WARN_QUEUE_OVERFLOW,
       "VI_WARN_QUEUE_OVERFLOW: Events were lost because the event queue was full."},
      {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS: The status code passed is not known."},
      {VI_WARN_NSUP_ATTR_STATE,
       "VI_WARN_NSUP_ATTR_STATE: The attribute state is not supported by this resource."},
      {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: Unknown system error."},
      {VI_ERROR_INV_OBJECT,
       "VI_ERROR_INV_OBJECT: The given session or object reference is invalid."},
      {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED: The resource is locked by another session."},
      {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR: Invalid resource search expression."},
      {VI_ERROR_RSRC_NFOUND,
       "VI_ERROR_RSRC_NFOUND: Insufficient location information, or the requested resource was "
       "not found."},
      {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME: Invalid resource reference specified."},
      {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE: Invalid access mode."},
      {VI_ERROR_TMO, "VI_ERROR_TMO: Timeout expired before operation completed."},
      {VI_ERROR_CLOSING_FAILED,
       "VI_ERROR_CLOSING_FAILED: Unable to deallocate the previously allocated data structures."},
      {VI_ERROR_NSUP_ATTR,
       "VI_ERROR_NSUP_ATTR: The specified attribute is not defined or not supported by this "
       "resource."},
      {VI_ERROR_NSUP_ATTR_STATE,
       "VI_ERROR_NSUP_ATTR_STATE: The specified state of the attribute is not valid, or is not "
       "supported by this resource."},
      {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY: The specified attribute is read-only."},
      {VI_ERROR_ABORT, "VI_ERROR_ABORT: The operation was aborted."},
      {VI_ERROR_RAW_WR_PROT_VIOL,
       "VI_ERROR_RAW_WR_PROT_VIOL: Violation of the raw write protocol during transfer."},
      {VI_ERROR_RAW_RD_PROT_VIOL,
       "VI_ERROR_RAW_RD_PROT_VIOL: Violation of the raw read protocol during transfer."},
      {VI_ERROR_INP_PROT_VIOL,
       "VI_ERROR_INP_PROT_VIOL: Device reported an input protocol error during transfer."},
      {VI_ERROR_ALLOC,
       "VI_ERROR_ALLOC: Insufficient system resources to perform the necessary memory "
       "allocation."},
      {VI_ERROR_IO, "VI_ERROR_IO: Could not perform the operation because of an I/O error."},
      {VI_ERROR_NLISTENERS,
       "VI_ERROR_NLISTENERS: No listeners condition is detected (both NRFD and NDAC are "
       "deasserted)."},
      {VI_ERROR_NCIC, "VI_ERROR_NCIC: The interface is not currently the controller in charge."},
      {VI_ERROR_NSYS_CNTLR, "VI_ERROR_NSYS_CNTLR: The interface is not the system controller."},
      {VI_ERROR_NSUP_OPER,
       "VI_ERROR_NSUP_OPER: The given session or object reference does not support this "
       "operation."},
      {VI_ERROR_USER_BUF,
       "VI_ERROR_USER_BUF: A specified user buffer is not valid or cannot be accessed for the "
       "required size."},
      {VI_ERROR_RSRC_BUSY,
       "VI_ERROR_RSRC_BUSY: The resource is valid, but VISA cannot currently access it."},
      {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER: The value of a parameter is invalid."},
      {VI_ERROR_INV_SIZE, "VI_ERROR_INV_SIZE: Invalid size specified."},
      {VI_ERROR_NIMPL_OPER, "VI_ERROR_NIMPL_OPER: The given operation is not implemented."},
      {VI_ERROR_INV_LENGTH, "VI_ERROR_INV_LENGTH: Invalid length specified."},
      {VI_ERROR_INV_MODE, "VI_ERROR_INV_MODE: The specified mode is invalid."},
      {VI_ERROR_LIBRARY_NFOUND,
       "VI_ERROR_LIBRARY_NFOUND: A code library required by VISA could not be located or "
       "loaded."},
      {VI_ERROR_INTF_NUM_NCONFIG,
       "VI_ERROR_INTF_NUM_NCONFIG: The interface type is valid but the specified interface "
       "number is not configured."},
      {VI_ERROR_CONN_LOST,
       "VI_ERROR_CONN_LOST: The connection for the given session has been lost."},
      {VI_ERROR_MACHINE_NAVAIL,
       "VI_ERROR_MACHINE_NAVAIL: The remote machine does not exist or is not accepting any "
       "connections."},
      {VI_ERROR_NPERMISSION,
       "VI_ERROR_NPERMISSION: Access to the resource or remote machine is denied."},
  };
  // The first entry whose code equals the argument wins. If two names had the same value, the
  // earlier text would be returned.
  for (const Entry& e : kTexts) {
    if (e.status == status) return e.text;
  }
  // An unknown code gets nullptr, not the VI_WARN_UNKNOWN_STATUS text; that text is returned only
  // when that code itself is asked for.
  return nullptr;
}

}  // namespace visa

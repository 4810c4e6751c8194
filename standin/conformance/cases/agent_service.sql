-- SQL Server Agent's service as xp_servicecontrol queries, stops and starts it (the
-- default instance's SQLSERVERAGENT, named without regard to case), and sp_start_job
-- refused while the agent is stopped.
EXEC master..xp_servicecontrol N'QUERYSTATE', N'SQLServerAgent'
EXEC master..xp_servicecontrol N'querystate', N'sqlserveragent'
EXEC master..xp_servicecontrol N'QUERYSTATE', N'MSSQLSERVER'
GO
EXEC master..xp_servicecontrol N'QUERYSTATE', N'SQLAgent$NOSUCH'
GO
EXEC master..xp_servicecontrol N'PAUSE', N'SQLSERVERAGENT'
GO
USE msdb
EXEC sp_add_job @job_name = N'conformance agent job'
EXEC sp_add_jobserver @job_name = N'conformance agent job'
EXEC sp_add_jobstep @job_name = N'conformance agent job', @step_name = N'only', @command = N'PRINT ''ran'''
GO
EXEC master..xp_servicecontrol N'STOP', N'SQLSERVERAGENT'
EXEC master..xp_servicecontrol N'QUERYSTATE', N'SQLSERVERAGENT'
GO
EXEC msdb..sp_start_job @job_name = N'conformance agent job'
GO
EXEC master..xp_servicecontrol N'STOP', N'SQLServerAgent'
GO
EXEC master..xp_servicecontrol N'START', N'SQLServerAgent'
GO
EXEC master..xp_servicecontrol N'START', N'SQLSERVERAGENT'
GO
EXEC msdb..sp_delete_job @job_name = N'conformance agent job'
USE master
GO
